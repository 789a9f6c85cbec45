/*
 * Connects a press button to a model that does its sizing and drawing, and supplies one such
 * model, which shows an image as an OpenGL texture. The model holds the view and the image, and
 * its texture node is filled from both. Drawing evaluates that node, makes a texture name if there
 * is none, and paints one quad whose alpha follows the state bits.
 */
#include "ovControls/buttons/UButtonCtrl.h"

#include "ovObject/IObjectVisitor.h"

// OpenGL last: X11's headers define None and Always.
#include <GL/gl.h>

namespace orvo {

UButtonCtrl::UButtonCtrl(ptr<IUButtonCtrlModel> model) : PressPatternMixin(model) {
  if (model) model.SetView(AsView());
}

ptr<IView> CreateUButtonCtrl(ptr<IUButtonCtrlModel> model) { return MakeRegisteredView<UButtonCtrl>(model); }

float64 BitmapButtonAlpha(ButtonState bs) {
  if (HasButtonBit(bs, EButtonState::Depressed)) return 1.0;
  if (HasButtonBit(bs, EButtonState::MouseOver)) return 0.8;
  return 0.5;
}

// ---- the bitmap button

SimpleBitmapButtonModel::SimpleBitmapButtonModel(const MagickImage& image, std::function<void()> onClick,
                                                 const Point2d& size)
    : image_(image), onClick_(std::move(onClick)), size_(size) {}

// The body runs before the members are destroyed, so the view and the image still exist while the
// texture is evicted.
SimpleBitmapButtonModel::~SimpleBitmapButtonModel() { texture_.Evict(); }

// Only a negative side falls back to the image, each side on its own: size (-1, 32) on a 64 by 48
// image gives 64 by 32, while 0 stays 0.
coord_t SimpleBitmapButtonModel::GetSuggestedWidth() {
  return size_.x >= 0 ? size_.x : static_cast<coord_t>(image_.Width());
}
coord_t SimpleBitmapButtonModel::GetSuggestedHeight() {
  return size_.y >= 0 ? size_.y : static_cast<coord_t>(image_.Height());
}

void SimpleBitmapButtonModel::Draw(const Box2d& rect, ButtonState bs) {
  texture_.Evaluate();
  GLTextureId2& t = texture_.texture;
  // An empty image (or one too large for a texture) shows nothing.
  if (!(t.rect.w > 0) || !(t.rect.h > 0)) return;
  // The name is made here because glGenTextures needs a current OpenGL context. As t refers to the
  // node's own texture, the name is kept for later drawings.
  if (t.name == 0) glGenTextures(1, &t.name);
  glBindTexture(GL_TEXTURE_2D, t.name);
  SetTextureDrawState(true, false, BitmapButtonAlpha(bs));
  DrawTexturedQuad(rect);
}

void SimpleBitmapButtonModel::OnButtonEvent(EButtonEvent e) {
  if (e == EButtonEvent::EndPressed && onClick_) onClick_();
}

SimpleBitmapButtonModel::TextureNode::~TextureNode() {
  // A name made for a texture that was never evicted goes back here.
  texture.Release();
}

bool SimpleBitmapButtonModel::TextureNode::Recalculate() {
  texture.SetImage(owner_.view_, owner_.image_);
  return true;
}

// Visits what the node refers to: the model it is part of and the texture's owner.
void SimpleBitmapButtonModel::TextureNode::VisitObjects(IObjectVisitor& visitor) {
  VisitPtr(visitor, owner_.AsIObject());
  VisitPtr(visitor, texture.owner);
}

ptr<IView> CreateSimpleBitmapButton(const MagickImage& image, std::function<void()> onClick, const Point2d& size) {
  auto* model = new SimpleBitmapButtonModel(image, std::move(onClick), size);
  RegisterGcObject(model->AsIObject());
  return CreateUButtonCtrl(gen::InterfaceOf<IUButtonCtrlModel>(model));
}

}  // namespace orvo
