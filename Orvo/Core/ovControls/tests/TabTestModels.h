// Models of the tab strip's tests and of the tab containers' (the dock
// layout, the simple tab control).
//
// TestTabModel, the model of the tab strip's tests: tab views set by the test (kept in
// slots assigned with the strip's tab contexts), measures and switches
// that every answer reads through one observed field, so Touch() makes the
// strip lay out and paint again, and a log of the swaps and selections the
// strip asks for. The tab shapes are coloured by SetCairoSourceForTab with
// `colours`.
#pragma once

#include <string>
#include <vector>

#include "ovControls/gen/ITextBoxModel.h"
#include "ovControls/tabs/DockCtrl.h"
#include "ovControls/tabs/SimpleTabCtrl.h"
#include "ovControls/tabs/TabCtrl.h"
#include "ovControls/tests/ContainerTestModels.h"

namespace orvo::test {

class TestTabModel final : public TabCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<TestTabModel>>> {
 public:
  using Base = TabCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<TestTabModel>>>;

  static TestTabModel* Make(Log* log) {
    auto* m = new TestTabModel;
    m->log_ = log;
    RegisterGcObject(m->AsIObject());
    return m;
  }

  ptr<ITabCtrlModel> AsModel() { return gen::InterfaceOf<ITabCtrlModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TestTabModel, ITabCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& v) {
    Base::VisitObjects(v);
    for (const ptr<IView>& t : tabs_) VisitPtr(v, t);
  }
  TabCtrl& Strip() { return *static_cast<TabCtrl*>(GetTabCtrl().Object); }

  void SetTab(ssize_t i, ptr<IView> view) {
    if (tabs_.size() <= static_cast<size_t>(i)) tabs_.resize(static_cast<size_t>(i) + 1);
    AssignViewWithTabContext(GetTabCtrl(), tabs_[static_cast<size_t>(i)], i, view);
    Touch();
  }
  void Touch() { version_.Touch(AsIObject()); }

  // ---- ITabCtrlModel
  void VisitChildViews(IViewVisitor& visitor) {
    for (const ptr<IView>& t : tabs_)
      if (t) visitor.Visit(t);
  }
  bool IsEnabled() { return Read(enabled); }
  ssize_t GetNumTabs() { return Read(static_cast<ssize_t>(tabs_.size())); }
  ptr<IView> GetTabView(ssize_t i) { return Read(tabs_.at(static_cast<size_t>(i))); }
  EDirection2D GetLocation() { return Read(location); }
  coord_t GetTabSpacing() { return Read(spacing); }
  coord_t GetBevel() { return Read(bevel); }
  coord_t GetSpecifiedTabViewWidth() { return Read(specifiedWidth); }
  coord_t GetSpecifiedTabViewHeight() { return Read(specifiedHeight); }
  MJustify GetJustification() { return Read(justification); }
  bool EnableDragTab() { return Read(dragEnabled); }
  ssize_t GetTabSelected() { return Read(selected); }
  void SetSourceToDrawTab(cairo_t* cr, ssize_t, ETabState state, bool fill, coord_t, coord_t, coord_t, coord_t) {
    SetCairoSourceForTab(cr, colours, state, fill);
  }
  void SwapTabs(ssize_t i1, ssize_t i2) {
    if (log_) log_->push_back("SwapTabs(" + std::to_string(i1) + "," + std::to_string(i2) + ")");
  }
  void OnTabSelected(ssize_t i) {
    if (log_) log_->push_back("OnTabSelected(" + std::to_string(i) + ")");
    selected = i;
    Touch();
  }

  bool enabled = true;
  bool dragEnabled = true;
  EDirection2D location = EDirection2D::Up;
  coord_t spacing = -18;
  coord_t bevel = 5;
  coord_t specifiedWidth = -1;
  coord_t specifiedHeight = -1;
  MJustify justification{EHorizJustification::Centre, EVertJustification::Centre, true, true, false};
  ssize_t selected = 0;
  MTabColours colours;

 private:
  template <class T>
  T Read(T v) {
    version_.Read(AsIObject());
    return v;
  }

  Log* log_ = nullptr;
  ObservedVersion version_;
  std::vector<ptr<IView>> tabs_;
};

// A mouse event at the centre of the strip's tab view i, moved by dx,
// straight to the strip; `capture` is kept as the window keeps it.
inline bool SendToTabView(TabCtrl& strip, EMouseEventType type, ssize_t i, ptr<IView>& capture, coord_t dx = 0) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  const Box2d r = strip.GetChildrenBoundingRects().at(static_cast<size_t>(i));
  return WindowlessControlTest::SendMouse(strip.AsView(), type, true, capture,
                                          Point2d{r.x + r.w / 2 + dx, r.y + r.h / 2});
}

// The text of a label (its text box model's).
inline std::string LabelText(ptr<IView> label) {
  const ptr<ITextBoxModel> m = label.GetViewModel().Query<ITextBoxModel>();
  if (!m) return "";
  const xstring& t = m.AccessText();
  return std::string(t.Data(), static_cast<size_t>(t.Length()));
}

// A dock node whose type, tab names and children the test sets; every
// answer reads one observed field, so Touch() makes the dock read it again.
class TestDockNode final : public IObjectBaseMixin<TestDockNode> {
 public:
  static TestDockNode* Make(EDockCtrlNodeType type, std::vector<std::string> names = {},
                            std::vector<TestDockNode*> children = {}) {
    auto* n = new TestDockNode;
    n->type = type;
    n->names = std::move(names);
    n->children = std::move(children);
    RegisterGcObject(n->AsIObject());
    return n;
  }

  ptr<IDockCtrlNode> AsNode() { return gen::InterfaceOf<IDockCtrlNode>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TestDockNode, IDockCtrlNode>(this, i);
  }
  void VisitObjects(IObjectVisitor& v) {
    for (TestDockNode* c : children) VisitPtr(v, c->AsIObject());
  }
  void Touch() { version_.Touch(AsIObject()); }

  // ---- IDockCtrlNode
  EDockCtrlNodeType GetNodeType() {
    version_.Read(AsIObject());
    return type;
  }
  void GetTabNames(xvector<xstring>& out) {
    version_.Read(AsIObject());
    for (const std::string& n : names) out.PushBack(xstring(n.c_str()));
  }
  void GetChildNodes(xvector<ptr<IDockCtrlNode>>& out) {
    version_.Read(AsIObject());
    for (TestDockNode* c : children) out.PushBack(c->AsNode());
  }
  bool CanEraseChild(ssize_t) { return false; }
  bool CanInsertChild(ssize_t) { return false; }
  bool RemoveTab(ssize_t) { return false; }
  bool InsertTab(const xstring&, ssize_t) { return false; }
  ptr<IDockCtrlNode> CreateChildNode(EDockCtrlNodeType, ssize_t) { return nullptr; }

  EDockCtrlNodeType type = EDockCtrlNodeType::Tabs;
  std::vector<std::string> names;
  std::vector<TestDockNode*> children;

 private:
  ObservedVersion version_;
};

// A dock model over a test tree: each page is a new view of 100 x 50 named
// "page <name>", and each request is logged as "GetTabView(<name>)".
class TestDockModel final : public ViewModelBaseMixin<IObjectBaseMixin<TestDockModel>> {
 public:
  static TestDockModel* Make(TestDockNode* root, Log* log) {
    auto* m = new TestDockModel;
    m->root_ = root;
    m->log_ = log;
    RegisterGcObject(m->AsIObject());
    return m;
  }

  ptr<IDockCtrlModel> AsModel() { return gen::InterfaceOf<IDockCtrlModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TestDockModel, IDockCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& v) { VisitPtr(v, root_->AsIObject()); }

  ptr<IDockCtrlNode> GetRootNode() { return root_->AsNode(); }
  ptr<IView> GetTabView(const xstring& name) {
    const std::string n(name.Data(), static_cast<size_t>(name.Length()));
    log_->push_back("GetTabView(" + n + ")");
    return SizedView::Make("page " + n, log_, 100, 50)->AsView();
  }

 private:
  TestDockNode* root_ = nullptr;
  Log* log_ = nullptr;
};

// A simple tab control's model: tab texts the test sets, pages of 200 x 100
// (variable, priority 1) named "P<i>" made on request (logged as "CreateChildView(<i>)"), and
// colours; every answer reads one observed field, but for each text, which
// reads one of its own (SetText).
class TestSimpleTabModel final : public ViewModelBaseMixin<IObjectBaseMixin<TestSimpleTabModel>> {
 public:
  static TestSimpleTabModel* Make(std::vector<std::string> texts, Log* log) {
    auto* m = new TestSimpleTabModel;
    m->texts = std::move(texts);
    m->log_ = log;
    RegisterGcObject(m->AsIObject());
    return m;
  }

  ptr<ISimpleTabCtrlModel> AsModel() { return gen::InterfaceOf<ISimpleTabCtrlModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TestSimpleTabModel, ISimpleTabCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& v) {
    VisitPtr(v, view_);
    for (SizedView* p : pages) VisitPtr(v, p->AsIObject());
  }
  void Touch() { version_.Touch(AsIObject()); }

  void SetView(ptr<IView> tc) { view_ = tc; }
  ssize_t GetNumTabs() {
    version_.Read(AsIObject());
    return static_cast<ssize_t>(texts.size());
  }
  // Each text reads a field of its own.
  xstring GetTabText(ssize_t i) {
    if (gen::IsObserving()) gen::ObserveField(Path::MakeIndices({1, static_cast<uint32>(i)}), AsIObject());
    return xstring(texts.at(static_cast<size_t>(i)).c_str());
  }
  void SetText(ssize_t i, std::string text) {
    texts.at(static_cast<size_t>(i)) = std::move(text);
    gen::AssignField(Path::MakeIndices({1, static_cast<uint32>(i)}), &textVersion_, textVersion_ + 1, AsIObject());
  }
  ptr<IView> CreateChildView(ssize_t i) {
    log_->push_back("CreateChildView(" + std::to_string(i) + ")");
    // Pages that take the room they get, as an application's do.
    pages.push_back(SizedView::Make("P" + std::to_string(i), log_, 200, 100, ESizeCaps::VariableWidthVariableHeight, 1, 1));
    return pages.back()->AsView();
  }
  MTabColours GetTabColours() { return MTabColours{}; }

  const ptr<IView>& View() const { return view_; }

  std::vector<std::string> texts;
  std::vector<SizedView*> pages;

 private:
  ptr<IView> view_;
  Log* log_ = nullptr;
  ObservedVersion version_;
  int32 textVersion_ = 0;
};

}  // namespace orvo::test
