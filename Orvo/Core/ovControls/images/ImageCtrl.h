// Views that show one picture:
//
// - ImageCtrl, registered as "ImageCtrl" (CreateImageCtrl): a fixed-size
//   view of its model's size (IImageCtrlModel) that stretches the model's
//   picture over its whole ambient area, through a texture cached in the
//   dependency graph (remade when the ambient size or whatever the model
//   read for the picture changes); linear filtering, straight alpha.
// - TextureCtrl (CreateTextureCtrl): a fixed-size view that draws whatever
//   OpenGL texture its model (ITextureCtrlModel) binds over its area.
// - StaticImageViewModel (CreateStaticImageView): one picture held in
//   memory, shown at its own size.
//
//   class ImageCtrl final
//       : public DrawImageCtrlMixin<ModelSizedInputMixin<ViewModelMixin<
//             BaseViewMixin<IObjectBaseMixin<ImageCtrl>>, IImageCtrlModel, ImageCtrlFactoryObject>>>
//
// GUI thread, under the object-space lock of the window's event handling.
#pragma once

#include "ovControls/LookFactory.h"
#include "ovControls/ViewMixins.h"
#include "ovControls/gen/IImageCtrlModel.h"
#include "ovControls/gen/ITextureCtrlModel.h"
#include "ovControls/gen/ImageCtrlFactory.h"
#include "ovControls/gen/MImageCtrlFactory.h"
#include "ovImage/MagickImage.h"
#include "ovView/Texture.h"

namespace orvo {

class ImageCtrl;

// The factory registered as "ImageCtrl"; its look has no fields. It makes
// an ImageCtrl for an IImageCtrlModel, null for any other interface.
class ImageCtrlFactoryObject final
    : public LookFactoryMixin<
          ImageCtrlFactoryObject,
          ImageCtrlFactory_interface_mixin<
              ImageCtrlFactoryObject,
              ImageCtrlFactory_model_mixin<ImageCtrlFactoryObject, IObjectBaseMixin<ImageCtrlFactoryObject>>>,
          ImageCtrl, IImageCtrlModel> {
 public:
  explicit ImageCtrlFactoryObject(const MImageCtrlFactory& look) { _model_.Params = look; }
  const ReflectedClass* GetReflectedClass() { return &GetReflectedClass_ImageCtrlFactory(); }
};

// The texture of a picture stretched over a view's ambient area (W, H):
// empty (with the owner and its window) when W or H is not positive, or
// when `picture`, asked for (W, H), has no columns or rows; otherwise the
// picture uploaded into the bound texture, drawn at (0, 0, W, H). The
// picture is asked only for a positive area.
template <class GetPicture>
void GenerateStretchedImageTexture(GLTextureId2& t, ptr<IView> owner, coord_t w, coord_t h, GetPicture&& picture) {
  if (!(w > 0 && h > 0)) {
    t.SetImage(owner, MagickImage());
    return;
  }
  t.SetImage(owner, picture(Point2d{w, h}));
  if (t.rect.w > 0 && t.rect.h > 0) t.rect = Box2d{0, 0, w, h};
}

// A leaf view of its model's one size (GetWidth, GetHeight) whose mouse
// events go to the model, and its keys while the view is linked.
template <class Base>
class ModelSizedInputMixin : public FixedViewSizeMixin<Base> {
 public:
  using FixedViewSizeMixin<Base>::FixedViewSizeMixin;
  Point2d GetSize() { return Point2d{this->Model().GetWidth(), this->Model().GetHeight()}; }
  bool OnMouseEvent(MouseEvent& e) { return this->Model().OnMouseEvent(e); }
  bool OnKey(const WindowsKeyEvent& e) { return this->IsLinked() && this->Model().OnKey(e); }
};

// The model's picture stretched over the view.
template <class Base>
class DrawImageCtrlMixin : public OwnTextureMixin<Base> {
 public:
  using OwnTextureMixin<Base>::OwnTextureMixin;

  void Draw() { DrawViewTexture(this->GetTexture(), true, false, 1.0); }
  void GenerateTexture(GLTextureId2& t) {
    GenerateStretchedImageTexture(t, this->AsView(), this->GetAmbientViewWidth(), this->GetAmbientViewHeight(),
                                  [this](const Point2d& size) { return this->Model().GetImage(size); });
  }
};

class ImageCtrl final
    : public DrawImageCtrlMixin<ModelSizedInputMixin<
          ViewModelMixin<BaseViewMixin<IObjectBaseMixin<ImageCtrl>>, IImageCtrlModel, ImageCtrlFactoryObject>>> {
 public:
  ImageCtrl(ptr<IImageCtrlModel> model, ImageCtrlFactoryObject* factory) : DrawImageCtrlMixin(model, factory) {}
  ~ImageCtrl() override { CheckDestruction(); }
};

// A view that draws the texture its model binds over its whole area.
class TextureCtrl final
    : public ModelSizedInputMixin<ViewModelMixin2<BaseViewMixin<IObjectBaseMixin<TextureCtrl>>, ITextureCtrlModel>> {
 public:
  explicit TextureCtrl(ptr<ITextureCtrlModel> model) : ModelSizedInputMixin(model) {}
  ~TextureCtrl() override { CheckDestruction(); }

  // Nothing when the ambient width or height is not positive; otherwise the
  // model binds its texture and one quad covers (0, 0, W, H): linear
  // filtering, straight alpha, alpha 1 (the texture replaces the colour).
  void Draw();
};

// One picture held in memory: its size is the picture's, its input none.
class StaticImageViewModel final : public ViewModelBaseMixin<IObjectBaseMixin<StaticImageViewModel>> {
 public:
  explicit StaticImageViewModel(const MagickImage& image) : image_(image) {}

  ptr<IImageCtrlModel> AsModel() { return gen::InterfaceOf<IImageCtrlModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<StaticImageViewModel, IViewModel, IImageCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor&) {}

  bool OnKey(const WindowsKeyEvent&) { return false; }
  bool OnMouseEvent(MouseEvent&) { return false; }
  coord_t GetWidth() { return image_.Width(); }
  coord_t GetHeight() { return image_.Height(); }
  MagickImage GetImage(const Point2d&) { return image_; }

 private:
  MagickImage image_;
};

}  // namespace orvo
