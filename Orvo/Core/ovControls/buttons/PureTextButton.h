// The pure text button: nothing but its label, whose font and colour may
// change with the button state. CreatePureTextButton (declared in
// ovControls.ovd) shows an IPureTextButtonModel as a press button through
// PureTextButtonModel, which lays the label out per state, sizes the button
// from the text of state 2 (Depressed) and the margins, and renders each
// state's text once into a texture.
#pragma once

#include <map>
#include <memory>

#include "ovControls/ViewMixins.h"
#include "ovControls/buttons/StateTextures.h"
#include "ovControls/buttons/UButtonCtrl.h"
#include "ovControls/gen/ButtonState.h"
#include "ovControls/gen/EButtonEvent.h"
#include "ovControls/gen/IPureTextButtonModel.h"
#include "ovControls/gen/IUButtonCtrlModel.h"
#include "ovObject/ModelMixin.h"
#include "ovView/TextLayout.h"

namespace orvo {

// Default answers of a pure text button's model: enabled, the default font
// in opaque black for every state, no margins, left and top, no label,
// deaf to the events.
template <class Base>
class PureTextButtonModelBaseMixin : public Base {
 public:
  using Base::Base;
  void SetView(ptr<IView>) {}
  bool IsEnabled() { return true; }
  MFont GetFont(ButtonState) { return MFont{}; }
  ColourRGBA GetTextColour(ButtonState) { return ColourRGBA{0, 0, 0, 1}; }
  MMargins GetMargins() { return MMargins{}; }
  EHorizJustification GetHorizJust() { return EHorizJustification::Left; }
  EVertJustification GetVertJust() { return EVertJustification::Top; }
  xstring GetLabel() { return xstring(); }
  void OnButtonEvent(EButtonEvent) {}
};

// The press button's model over an IPureTextButtonModel: it always reacts
// to the mouse (the model's IsEnabled is not asked), passes the events on,
// and makes none of the model's own life-cycle calls.
class PureTextButtonModel final
    : public UButtonCtrlModelBaseMixin<
          ViewModelMixin2<ViewModelBaseMixin<IObjectBaseMixin<PureTextButtonModel>>, IPureTextButtonModel>> {
 public:
  explicit PureTextButtonModel(ptr<IPureTextButtonModel> model);
  ~PureTextButtonModel() override;

  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<PureTextButtonModel, IViewModel, IUButtonCtrlModel>(this, i);
  }

  void SetView(ptr<IView> view) { view_ = view; }
  coord_t GetSuggestedWidth() { return size_.Get().x; }
  coord_t GetSuggestedHeight() { return size_.Get().y; }
  bool IsEnabled() { return true; }
  void OnButtonEvent(EButtonEvent e) { Model().OnButtonEvent(e); }
  void Draw(const Box2d& rect, ButtonState bs);
  // Drops the size, then every layout, then every texture.
  void OnDestroyViewModel();

  // The label laid out for the state, brought up to date.
  const TextLayout& GetTextLayout(ButtonState bs);
  size_t LayoutCount() const { return layouts_.size(); }
  StateTextures& Textures() { return textures_; }

 private:
  // "PureTextButtonModel::GetTextLayout(<state>)": the label in the state's
  // font; evicted, it removes its own entry.
  class LayoutNode final : public DGDepNode {
   public:
    LayoutNode(PureTextButtonModel& owner, ButtonState bs) : owner_(owner), bs_(bs) {}
    bool Recalculate() override;
    void OnEvict() override;
    xstring GetDescription() override;
    void VisitObjects(IObjectVisitor& visitor) override;

    TextLayout layout = TextLayout::Create();

   private:
    PureTextButtonModel& owner_;
    ButtonState bs_;
  };

  static PureTextButtonModel& Of(void* m) { return *static_cast<PureTextButtonModel*>(m); }
  void PaintState(cairo_t* cr, const Box2d& box, ButtonState bs);
  Point2d ComputeSize();
  void EvictLayouts();

  ptr<IView> view_;
  std::map<ButtonState, std::unique_ptr<LayoutNode>> layouts_;
  gen::DGCachedMember<Point2d> size_{{this, [](void* m) { return Of(m).AsIObject(); }},
                                     "PureTextButtonModel::Size",
                                     [](void* m) -> Point2d { return Of(m).ComputeSize(); }};
  StateTextures textures_;
};

}  // namespace orvo
