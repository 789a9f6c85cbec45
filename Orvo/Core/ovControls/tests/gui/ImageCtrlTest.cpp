// The image and texture controls drawn in a real window: a picture held in
// memory stretched over an area larger than itself, and a texture bound by
// its model over the control's whole area, each checked pixel by pixel.
#include <gtest/gtest.h>

#include <Magick++.h>

#include "ControlFixture.h"
#include "ovControls/gen/CreateStaticImageView.h"
#include "ovControls/gen/CreateTextureCtrl.h"
#include "ovControls/images/ImageCtrl.h"
#include "ovModel/GraphicsMagick.h"

// OpenGL last: X11's headers define None and Always.
#include <GL/gl.h>

namespace orvo::test {
namespace {

// A picture whose left half is red and right half blue.
MagickImage HalfRedHalfBlue(int w, int h) {
  InitialiseGraphicsMagick();
  Magick::Image image(Magick::Geometry(static_cast<unsigned>(w), static_cast<unsigned>(h)), Magick::Color("blue"));
  image.fillColor(Magick::Color("red"));
  image.draw(Magick::DrawableRectangle(0, 0, w / 2 - 1, h - 1));
  return MagickImage(image);
}

// A texture model: binds a texture of its picture, made on first use.
class TextureModel final : public ViewModelBaseMixin<IObjectBaseMixin<TextureModel>> {
 public:
  static TextureModel* Make(const MagickImage& picture) {
    auto* m = new TextureModel;
    m->picture_ = picture;
    RegisterGcObject(m->AsIObject());
    return m;
  }
  ptr<ITextureCtrlModel> AsModel() { return gen::InterfaceOf<ITextureCtrlModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TextureModel, IViewModel, ITextureCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor&) {}

  bool OnKey(const WindowsKeyEvent&) { return false; }
  bool OnMouseEvent(MouseEvent&) { return false; }
  coord_t GetWidth() { return 40; }
  coord_t GetHeight() { return 30; }
  void BindTexture() {
    ++binds;
    if (name_ == 0) {
      glGenTextures(1, &name_);
      glBindTexture(GL_TEXTURE_2D, name_);
      UploadImageToBoundTexture(picture_);
    }
    glBindTexture(GL_TEXTURE_2D, name_);
  }
  int binds = 0;

 private:
  MagickImage picture_;
  GLuint name_ = 0;
};

class ImageCtrlTest : public ControlFixture {};

TEST_F(ImageCtrlTest, APictureIsStretchedOverTheWholeAreaAndATextureOverTheControl) {
  ptr<IView> picture, texture;
  TextureModel* model = nullptr;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    picture = CreateStaticImageView(HalfRedHalfBlue(8, 4));
    model = TextureModel::Make(HalfRedHalfBlue(16, 16));
    texture = CreateTextureCtrl(model->AsModel());
    EXPECT_EQ(texture.GetSuggestedWidth(), 40);
    EXPECT_EQ(texture.GetMaxHeight(), 30);
  }
  // The picture of 8 x 4 over 80 x 40; the texture over its 40 x 30.
  ShowViews({{picture, Box2d{10, 10, 80, 40}}, {texture, Box2d{120, 10, 40, 30}}});
  const guitest::RgbImage shot = RenderAndRead();
  const Rgb red{255, 0, 0}, blue{0, 0, 255}, white{255, 255, 255};
  ExpectNear(At(shot, 15, 15), red, 8, "the picture's left");
  ExpectNear(At(shot, 85, 45), blue, 8, "the picture's right");
  ExpectNear(At(shot, 95, 30), white, 0, "beside the picture");
  ExpectNear(At(shot, 123, 12), red, 8, "the texture's left");
  ExpectNear(At(shot, 157, 37), blue, 8, "the texture's right");
  ExpectNear(At(shot, 140, 45), white, 0, "below the texture");
  EXPECT_GT(model->binds, 0);
}

}  // namespace
}  // namespace orvo::test
