/*
 * Shows a label as a button through cached results built on each other: a layout per state, the
 * size taken from one of those layouts, and a texture per state painted from its layout. Drawing
 * goes to the texture cache, which calls PaintState when it has to render, and that fetches the
 * layout. Layout nodes live in a map of the model and erase themselves when evicted.
 */
#include "ovControls/buttons/PureTextButton.h"

#include <string>

#include "ovControls/gen/CreatePureTextButton.h"
#include "ovObject/IObjectVisitor.h"

namespace orvo {

namespace {

// The state whose layout sizes the button.
constexpr ButtonState kSizingState = ButtonBit(EButtonState::Depressed);

}  // namespace

PureTextButtonModel::PureTextButtonModel(ptr<IPureTextButtonModel> model)
    : UButtonCtrlModelBaseMixin(model),
      textures_("PureTextButtonModel",
                [this](cairo_t* cr, const Box2d& box, ButtonState bs) { PaintState(cr, box, bs); }) {}

// Evicting here, in the body, matters because LayoutNode::OnEvict erases from layouts_, which must
// still exist at that point.
PureTextButtonModel::~PureTextButtonModel() {
  // The textures read the layouts: they go first here.
  textures_.EvictAll();
  size_.Evict();
  EvictLayouts();
}

const TextLayout& PureTextButtonModel::GetTextLayout(ButtonState bs) {
  // A new state first gets an empty slot, filled on the next line. The node is held by pointer, so
  // its address stays the same while other states are added.
  std::unique_ptr<LayoutNode>& slot = layouts_[bs];
  if (!slot) slot = std::make_unique<LayoutNode>(*this, bs);
  LayoutNode& node = *slot;
  node.Evaluate();
  return node.layout;
}

// One state sizes the button for every state, so pressing it does not change its size. Extents of
// 40 x 12 with margins of 5 at the sides and 2 above and below give 50 x 16.
Point2d PureTextButtonModel::ComputeSize() {
  const MMargins m = Model().GetMargins();
  const Box2i e = GetTextLayout(kSizingState).GetPixelExtents();
  return Point2d{e.w + m.Left + m.Right, e.h + m.Top + m.Bottom};
}

void PureTextButtonModel::PaintState(cairo_t* cr, const Box2d& box, ButtonState bs) {
  const TextLayout& label = GetTextLayout(bs);
  const ColourRGBA c = Model().GetTextColour(bs);
  auto inside = [&](const MMargins& m) {
    return Box2d{box.x + m.Left, box.y + m.Top, box.w - m.Left - m.Right, box.h - m.Top - m.Bottom};
  };
  {
    const EHorizJustification hj = Model().GetHorizJust();
    const EVertJustification vj = Model().GetVertJust();
    label.Draw(cr, inside(Model().GetMargins()), hj, vj, c.R, c.G, c.B, c.A);
  }
  // A faint dark rim around the glyphs, over the filled text.
  const EHorizJustification hj = Model().GetHorizJust();
  const EVertJustification vj = Model().GetVertJust();
  label.DrawOutline(cr, inside(Model().GetMargins()), hj, vj, 2.0, 0, 0, 0, 0.05f);
}

void PureTextButtonModel::Draw(const Box2d&, ButtonState bs) { textures_.Draw(view_, AsIObject(), bs); }

void PureTextButtonModel::OnDestroyViewModel() {
  size_.Evict();
  EvictLayouts();
  textures_.EvictAll();
}

void PureTextButtonModel::EvictLayouts() {
  // Nothing to release by hand: the layout goes with its node when the entry is erased.
  EvictEachEntry(layouts_, [](LayoutNode&) {});
}

bool PureTextButtonModel::LayoutNode::Recalculate() {
  const MFont font = owner_.Model().GetFont(bs_);
  {
    PangoFontDescriptionHolder description;
    SetPangoFontDescription(description, font);
    layout.SetFont(description);
  }
  layout.SetText(owner_.Model().GetLabel());
  return true;
}

void PureTextButtonModel::LayoutNode::OnEvict() {
  // Removes the entry, and with it this node: nothing of it is used after.
  owner_.layouts_.erase(bs_);
}

xstring PureTextButtonModel::LayoutNode::GetDescription() {
  const std::string name = "PureTextButtonModel::GetTextLayout(" + std::to_string(bs_) + ")";
  return xstring(name.c_str());
}

void PureTextButtonModel::LayoutNode::VisitObjects(IObjectVisitor& visitor) { VisitPtr(visitor, owner_.AsIObject()); }

ptr<IView> CreatePureTextButton(ptr<IPureTextButtonModel> model) { return CreateAdaptedButton<PureTextButtonModel>(model); }

}  // namespace orvo
