// The press button whose whole appearance is its model's (UButtonCtrl): the
// view follows the mouse, turns it into button events for the model, asks
// the model for its size and, at every drawing, has the model draw itself
// with OpenGL into the view's rectangle for the current state bits. It
// draws nothing of its own and keeps no texture. Made by CreateUButtonCtrl
// (ovControls.ovd); the bitmap button (CreateSimpleBitmapButton), the
// Cairo button and the pure text button are models of it.
#pragma once

#include <functional>

#include "ovControls/ViewMixins.h"
#include "ovControls/buttons/PressButton.h"
#include "ovControls/gen/ButtonState.h"
#include "ovControls/gen/CreateUButtonCtrl.h"
#include "ovControls/gen/EButtonEvent.h"
#include "ovControls/gen/IUButtonCtrlModel.h"
#include "ovControls/gen/TransientUButtonStateModel.h"
#include "ovImage/MagickImage.h"
#include "ovObject/DGNode.h"
#include "ovView/Texture.h"

namespace orvo {

// Default answers of a press button's model: no size, fixed, enabled,
// drawing nothing and deaf to the events. The IViewModel operations come
// from below (ViewModelBaseMixin).
template <class Base>
class UButtonCtrlModelBaseMixin : public Base {
 public:
  using Base::Base;
  void SetView(ptr<IView>) {}
  coord_t GetSuggestedWidth() { return 0; }
  coord_t GetSuggestedHeight() { return 0; }
  ESizeCaps GetSizeCaps() { return ESizeCaps::FixedWidthFixedHeight; }
  VarSizePriority GetVarWidthPriority() { return 0; }
  VarSizePriority GetVarHeightPriority() { return 0; }
  void Draw(const Box2d&, ButtonState) {}
  bool IsEnabled() { return true; }
  void OnButtonEvent(EButtonEvent) {}
};

// The model draws the button for the state bits into (0, 0, W, H) of the
// view's ambient size; nothing, and no call, when either side is not
// positive. What the model reads while it draws is observed by whatever is
// being evaluated (the window's display), so a change repaints.
template <class Base>
class DrawUButtonMixin : public Base {
 public:
  using Base::Base;
  void Draw() {
    const coord_t w = this->GetAmbientViewWidth(), h = this->GetAmbientViewHeight();
    if (!(w > 0) || !(h > 0)) return;
    this->Model().Draw(Box2d{0, 0, w, h}, ReadButtonState(this->Self()));
  }
};

template <class Base>
using PressUButtonMixin = PressButtonEventsMixin<Base>;

class UButtonCtrl final
    : public PressUButtonMixin<RangesForSizeCapsMixin<DrawUButtonMixin<TransientUButtonStateModel_model_mixin<
          UButtonCtrl, ViewModelMixin2<BaseViewMixin<IObjectBaseMixin<UButtonCtrl>>, IUButtonCtrlModel>>>>> {
 public:
  // Tells the model of its view.
  explicit UButtonCtrl(ptr<IUButtonCtrlModel> model);
  ~UButtonCtrl() override { CheckDestruction(); }

  // The sizes, caps and priorities are the model's, unchecked.
  coord_t GetSuggestedWidth() { return Model().GetSuggestedWidth(); }
  coord_t GetSuggestedHeight() { return Model().GetSuggestedHeight(); }
  void SetSuggestedWidth(coord_t) {}
  void SetSuggestedHeight(coord_t) {}
  ESizeCaps GetSizeCaps() { return Model().GetSizeCaps(); }
  VarSizePriority GetVarWidthPriority() { return Model().GetVarWidthPriority(); }
  VarSizePriority GetVarHeightPriority() { return Model().GetVarHeightPriority(); }
};

// A press button over a new adapter of the model (class Adapter, made on
// the model and registered with the thread's object space); the model
// learns of the view once the view is made. The adapter makes none of the
// model's own life-cycle calls.
template <class Adapter, class IModel>
ptr<IView> CreateAdaptedButton(ptr<IModel> model) {
  auto* adapter = new Adapter(model);
  RegisterGcObject(adapter->AsIObject());
  const ptr<IView> view = CreateUButtonCtrl(gen::InterfaceOf<IUButtonCtrlModel>(adapter));
  if (model) model.SetView(view);
  return view;
}

// The alpha a bitmap button is drawn with: 1 pressed with the pointer over
// it, 0.8 under the pointer, 0.5 at rest.
float64 BitmapButtonAlpha(ButtonState bs);

// The bitmap button: an image, half transparent at rest, nearly opaque
// under the mouse and opaque while pressed; a click calls the handler.
class SimpleBitmapButtonModel final
    : public UButtonCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<SimpleBitmapButtonModel>>> {
 public:
  // A negative side of `size` stands for the image's own.
  SimpleBitmapButtonModel(const MagickImage& image, std::function<void()> onClick, const Point2d& size);
  ~SimpleBitmapButtonModel() override;

  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<SimpleBitmapButtonModel, IViewModel, IUButtonCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor&) {}

  void SetView(ptr<IView> view) { view_ = view; }
  coord_t GetSuggestedWidth();
  coord_t GetSuggestedHeight();
  void Draw(const Box2d& rect, ButtonState bs);
  void OnButtonEvent(EButtonEvent e);
  // Drops the texture (its name goes back through the window).
  void OnDestroyViewModel() { texture_.Evict(); }

  const GLTextureId2& Texture() const { return texture_.texture; }

 private:
  // "SimpleBitmapButtonModel::GetTextureId()": the image as a texture of
  // the view; released when evicted.
  class TextureNode final : public DGDepNode {
   public:
    explicit TextureNode(SimpleBitmapButtonModel& owner) : owner_(owner) {}
    ~TextureNode() override;
    bool Recalculate() override;
    void OnEvict() override { texture.Release(); }
    xstring GetDescription() override { return xstring("SimpleBitmapButtonModel::GetTextureId()"); }
    void VisitObjects(IObjectVisitor& visitor) override;

    GLTextureId2 texture;

   private:
    SimpleBitmapButtonModel& owner_;
  };

  ptr<IView> view_;
  MagickImage image_;
  std::function<void()> onClick_;
  Point2d size_;
  TextureNode texture_{*this};
};

// A bitmap button of the image, the handler and the size (a negative side:
// the image's). An empty handler makes clicks do nothing.
ptr<IView> CreateSimpleBitmapButton(const MagickImage& image, std::function<void()> onClick, const Point2d& size);

}  // namespace orvo
