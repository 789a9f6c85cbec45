// Models of the buttons' and bordered controls' tests, shared by the unit
// and the window tests.
//
// TestButton answers the four button model interfaces (ITextButtonModel,
// IUButtonCtrlModel, ICairoButtonModel, IPureTextButtonModel). Whether it
// is enabled and its label are model fields of its own, read through the
// model read barrier and written through the model-field writes, so that a
// view that read them redraws when they change. It logs every button event,
// with the state a test describes at that moment (`describe`), and counts
// its clicks (EndPressed).
//
// TestBorder answers the two border model interfaces (IUBorderCtrlModel and
// IBorderCtrlModel): margins, a child it makes on demand (`makeChild`), a
// face colour as a model field, and a painting of its own for the bordered
// control (a plain fill of the colour).
#pragma once

#include <cairo.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ovControls/ViewMixins.h"
#include "ovControls/buttons/CairoButton.h"
#include "ovControls/buttons/PureTextButton.h"
#include "ovControls/buttons/TextButton.h"
#include "ovControls/buttons/UButtonCtrl.h"
#include "ovControls/gen/ButtonState.h"
#include "ovControls/gen/EButtonEvent.h"
#include "ovControls/gen/IBorderCtrlModel.h"
#include "ovControls/gen/ICairoButtonModel.h"
#include "ovControls/gen/IPureTextButtonModel.h"
#include "ovControls/gen/ITextButtonModel.h"
#include "ovControls/gen/IUBorderCtrlModel.h"
#include "ovControls/gen/IUButtonCtrlModel.h"
#include "ovObject/DGSystem.h"
#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovObject/ModelMixin.h"
#include "ovObject/ObjectSpace.h"
#include "ovUtils/Path.h"

namespace orvo::test {

inline const char* ButtonEventName(EButtonEvent e) {
  static const char* const kNames[] = {"BeginPressed", "EndPressed", "AbortPressed", "MouseEnter", "MouseLeave"};
  const int i = static_cast<int>(e);
  return i >= 0 && i < 5 ? kNames[i] : "?";
}

// A path of one index, for the test models' fields.
inline const Path& TestFieldPath(int field) {
  static const Path paths[] = {Path::MakeIndices({0}), Path::MakeIndices({1}), Path::MakeIndices({2}),
                               Path::MakeIndices({3})};
  return paths[field];
}

class TestButton final : public ViewModelBaseMixin<IObjectBaseMixin<TestButton>> {
 public:
  static TestButton* Make(const std::string& label, bool enabled = true) {
    auto* m = new TestButton;
    m->label_ = xstring(label.c_str());
    m->enabled_ = enabled;
    RegisterGcObject(m->AsIObject());
    return m;
  }
  ~TestButton() override {
    if (FindThreadDGSystem()) RemoveObjectDgiNodes(this);
  }

  ptr<ITextButtonModel> AsText() { return gen::InterfaceOf<ITextButtonModel>(this); }
  ptr<IUButtonCtrlModel> AsPress() { return gen::InterfaceOf<IUButtonCtrlModel>(this); }
  ptr<ICairoButtonModel> AsCairo() { return gen::InterfaceOf<ICairoButtonModel>(this); }
  ptr<IPureTextButtonModel> AsPureText() { return gen::InterfaceOf<IPureTextButtonModel>(this); }

  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TestButton, IViewModel, ITextButtonModel, IUButtonCtrlModel, ICairoButtonModel,
                               IPureTextButtonModel>(this, i);
  }

  // ---- shared by the four interfaces
  bool IsEnabled() {
    Observe(0);
    return enabled_;
  }
  xstring GetLabel() {
    Observe(1);
    return label_;
  }
  void OnButtonEvent(EButtonEvent e) {
    std::string entry = ButtonEventName(e);
    if (describe) entry += " " + describe();
    events.push_back(entry);
    if (e == EButtonEvent::EndPressed) ++clicks;
  }
  void SetView(ptr<IView> v) {
    view = v;
    ++setViews;
  }
  EHorizJustification GetHorizJust() { return hj; }
  EVertJustification GetVertJust() { return vj; }

  // ---- IUButtonCtrlModel and ICairoButtonModel
  coord_t GetSuggestedWidth() { return size.x; }
  coord_t GetSuggestedHeight() { return size.y; }
  ESizeCaps GetSizeCaps() { return caps; }
  VarSizePriority GetVarWidthPriority() { return 3; }
  VarSizePriority GetVarHeightPriority() { return 4; }
  // The press button's drawing: logged.
  void Draw(const Box2d& rect, ButtonState bs) { draws.push_back({rect, bs}); }
  // The Cairo button's painting: counted per state, then `paint` (a fill
  // of the whole box by default).
  void Draw(cairo_t* cr, const Box2d& box, ButtonState bs) {
    ++cairoDraws[bs];
    (void)GetLabel();
    if (paint) {
      paint(cr, box, bs);
      return;
    }
    cairo_set_source_rgba(cr, 0.2, 0.4, 0.8, 1);
    cairo_rectangle(cr, box.x, box.y, box.w, box.h);
    cairo_fill(cr);
  }

  // ---- IPureTextButtonModel
  MFont GetFont(ButtonState bs) {
    const auto it = fonts.find(bs);
    return it != fonts.end() ? it->second : font;
  }
  ColourRGBA GetTextColour(ButtonState bs) {
    ++colourAsks[bs];
    return ColourRGBA{0, 0, 0.6f, 1};
  }
  MMargins GetMargins() {
    Observe(2);
    return margins_;
  }

  // The model's own writes of its fields.
  void SetEnabled(bool v) { gen::AssignField(TestFieldPath(0), &enabled_, v, AsIObject()); }
  void SetLabel(const std::string& v) { gen::AssignField(TestFieldPath(1), &label_, xstring(v.c_str()), AsIObject()); }
  void SetMargins(const MMargins& m) { gen::AssignField(TestFieldPath(2), &margins_, m, AsIObject()); }

  // What the views asked and were told.
  std::vector<std::string> events;
  int clicks = 0;
  struct DrawCall {
    Box2d rect;
    ButtonState bs;
  };
  std::vector<DrawCall> draws;
  std::map<ButtonState, int> cairoDraws;
  // The pure text button's questions for the colour of a state: one per
  // painting of the state.
  std::map<ButtonState, int> colourAsks;
  ptr<IView> view;
  int setViews = 0;
  std::function<std::string()> describe;
  std::function<void(cairo_t*, const Box2d&, ButtonState)> paint;

  // Answers of the test's choosing.
  Point2d size{60, 20};
  ESizeCaps caps = ESizeCaps::FixedWidthFixedHeight;
  EHorizJustification hj = EHorizJustification::Centre;
  EVertJustification vj = EVertJustification::Centre;
  MFont font;
  std::map<ButtonState, MFont> fonts;

 private:
  void Observe(int field) {
    if (gen::IsObserving()) gen::ObserveField(TestFieldPath(field), AsIObject());
  }

  bool enabled_ = true;
  xstring label_;
  MMargins margins_{};
};

class TestBorder final : public ViewModelBaseMixin<IObjectBaseMixin<TestBorder>> {
 public:
  static TestBorder* Make(const MMargins& margins) {
    auto* m = new TestBorder;
    m->margins = margins;
    RegisterGcObject(m->AsIObject());
    return m;
  }
  ~TestBorder() override {
    if (FindThreadDGSystem()) RemoveObjectDgiNodes(this);
  }

  ptr<IUBorderCtrlModel> AsUBorder() { return gen::InterfaceOf<IUBorderCtrlModel>(this); }
  ptr<IBorderCtrlModel> AsBorder() { return gen::InterfaceOf<IBorderCtrlModel>(this); }

  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TestBorder, IViewModel, IUBorderCtrlModel, IBorderCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& visitor) { VisitPtr(visitor, child); }
  void OnLinkViewModel() { calls.push_back("OnLinkViewModel"); }
  void OnUnlinkViewModel() { calls.push_back("OnUnlinkViewModel"); }
  void OnCreateViewModel() { calls.push_back("OnCreateViewModel"); }
  void OnDestroyViewModel() { calls.push_back("OnDestroyViewModel"); }

  // ---- both interfaces
  coord_t GetLeftMargin() { return margins.Left; }
  coord_t GetTopMargin() { return margins.Top; }
  coord_t GetRightMargin() { return margins.Right; }
  coord_t GetBottomMargin() { return margins.Bottom; }

  // ---- IUBorderCtrlModel
  ptr<IView> CreateChildView() { return MakeChild(); }
  void DrawBorder(cairo_t* cr, const Box2d& rect) {
    ++borderDraws;
    const ColourRGBA c = GetColour();
    cairo_set_source_rgba(cr, c.R, c.G, c.B, c.A);
    cairo_rectangle(cr, rect.x, rect.y, rect.w, rect.h);
    cairo_fill(cr);
  }

  // ---- IBorderCtrlModel
  ptr<IView> CreateView() { return MakeChild(); }
  coord_t GetBevel() { return 2; }
  EShadowEffect GetShadowEffect() { return EShadowEffect::Lowered; }
  EFaceLightingEffect GetFaceLightingEffect() { return EFaceLightingEffect::Flat; }
  ColourRGBA GetColour() {
    if (gen::IsObserving()) gen::ObserveField(TestFieldPath(0), AsIObject());
    return colour_;
  }

  void SetColour(const ColourRGBA& c) { gen::AssignField(TestFieldPath(0), &colour_, c, AsIObject()); }

  MMargins margins{};
  // The child made at each call (null by default).
  ptr<IView> child;
  std::function<ptr<IView>()> makeChild;
  int childrenMade = 0;
  int borderDraws = 0;
  std::vector<std::string> calls;

 private:
  ptr<IView> MakeChild() {
    ++childrenMade;
    return makeChild ? makeChild() : child;
  }

  ColourRGBA colour_{1, 1, 1, 1};
};

}  // namespace orvo::test
