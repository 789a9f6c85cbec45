// Models and a fixture of the containers' tests, shared by the unit and the
// window tests.
//
// TestTableModel answers ITableCtrlModel from hooks a test sets (each
// unset hook gives the default answer of TableCtrlModelBaseMixin); its
// cells are made on first request by makeCell and kept in slots that are
// assigned with the table's contexts, as an application's model caches its
// children. Every answer reads one observed field, so Touch() makes the
// table lay out again; it counts the children asked for and logs the input
// and drag calls it receives.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ovControls/OvControlsModule.h"
#include "ovControls/containers/AutoTable.h"
#include "ovControls/containers/GridLayout.h"
#include "ovControls/containers/MenuTable.h"
#include "ovControls/containers/StackCtrl.h"
#include "ovControls/containers/TableCtrl.h"
#include "ovControls/tests/WindowlessFixture.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/DGSystem.h"
#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovObject/ModelMixin.h"
#include "ovObject/ObjectSpace.h"
#include "ovUtils/Path.h"
#include "ovView/DrawingState.h"
#include "ovView/tests/TestViews.h"

namespace orvo::test {

// A part of the model's answers that one observed field stands for.
class ObservedVersion {
 public:
  void Read(ptr<IObject> owner) {
    if (gen::IsObserving()) gen::ObserveField(Path(), owner);
  }
  void Touch(ptr<IObject> owner) { gen::AssignField(Path(), &version_, version_ + 1, owner); }

 private:
  static const orvo::Path& Path() {
    static const orvo::Path p = orvo::Path::MakeIndices({0});
    return p;
  }
  int32 version_ = 0;
};

// Collects the views a hit test visits, in visiting order.
struct ViewHitLog final : IHitTestViewVisitor {
  std::vector<void*> views;
  std::vector<Point2d> points;
  void Visit(ptr<IView> v, const Point2d& p) override {
    views.push_back(v.Object);
    points.push_back(p);
  }
};

// A leaf view of a settable suggested size (which SetSuggestedWidth and
// SetSuggestedHeight change, as a resizable view's do), size caps and
// variable-size priorities; its smallest and largest sizes are minSize and
// maxSize when set, else its suggested size. It logs mouse and key events
// and draws, and takes keys when told.
class SizedView final : public BaseViewMixin<IObjectBaseMixin<SizedView>> {
 public:
  static SizedView* Make(std::string name, Log* log, coord_t w, coord_t h,
                         ESizeCaps caps = ESizeCaps::FixedWidthFixedHeight, VarSizePriority wp = 0,
                         VarSizePriority hp = 0) {
    auto* v = new SizedView;
    v->name_ = std::move(name);
    v->log_ = log;
    v->w_ = w;
    v->h_ = h;
    v->caps = caps;
    v->widthPriority = wp;
    v->heightPriority = hp;
    RegisterGcObject(v->AsIObject());
    return v;
  }
  ~SizedView() override {
    CheckDestruction();
    gen::EvictTransientField(&w_);
    gen::EvictTransientField(&h_);
  }

  ptr<IViewModel> GetViewModel() { return nullptr; }
  void Draw() {
    ++draws;
    if (log_ && logDraws) log_->push_back(name_ + ":Draw");
  }
  bool OnMouseEvent(MouseEvent& e) {
    if (log_) log_->push_back(name_ + ":" + MouseTypeName(e.type));
    return takesMouse;
  }
  bool OnKey(const WindowsKeyEvent&) {
    if (log_) log_->push_back(name_ + ":OnKey");
    return takesKeys;
  }
  coord_t GetSuggestedWidth() {
    gen::ObserveTransientField(&w_, AsIObject(), "SizedView::w");
    return w_;
  }
  coord_t GetSuggestedHeight() {
    if (heightForWidth) return heightForWidth(*this);
    gen::ObserveTransientField(&h_, AsIObject(), "SizedView::h");
    return h_;
  }
  void SetSuggestedWidth(coord_t w) { gen::SetTransientField(&w_, w, AsIObject()); }
  void SetSuggestedHeight(coord_t h) { gen::SetTransientField(&h_, h, AsIObject()); }
  coord_t GetMinWidth() { return minSize.x >= 0 ? minSize.x : GetSuggestedWidth(); }
  coord_t GetMinHeight() { return minSize.y >= 0 ? minSize.y : GetSuggestedHeight(); }
  coord_t GetMaxWidth() { return maxSize.x >= 0 ? maxSize.x : GetSuggestedWidth(); }
  coord_t GetMaxHeight() { return maxSize.y >= 0 ? maxSize.y : GetSuggestedHeight(); }
  ESizeCaps GetSizeCaps() { return caps; }
  VarSizePriority GetVarWidthPriority() { return widthPriority; }
  VarSizePriority GetVarHeightPriority() { return heightPriority; }

  ESizeCaps caps = ESizeCaps::FixedWidthFixedHeight;
  // When set, the suggested height, as wrapped text's follows the width the
  // view is given.
  std::function<coord_t(SizedView&)> heightForWidth;
  VarSizePriority widthPriority = 0;
  VarSizePriority heightPriority = 0;
  Point2d minSize{-1, -1};
  Point2d maxSize{-1, -1};
  bool takesMouse = false;
  bool takesKeys = false;
  bool logDraws = false;
  int draws = 0;

 private:
  std::string name_;
  Log* log_ = nullptr;
  coord_t w_ = 0;
  coord_t h_ = 0;
};

class TestTableModel final : public TableCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<TestTableModel>>> {
 public:
  using Base = TableCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<TestTableModel>>>;

  static TestTableModel* Make(ssize_t rows, ssize_t cols) {
    auto* m = new TestTableModel;
    m->rows = rows;
    m->cols = cols;
    RegisterGcObject(m->AsIObject());
    return m;
  }
  ~TestTableModel() override {
    if (FindThreadDGSystem()) RemoveObjectDgiNodes(this);
  }

  ptr<ITableCtrlModel> AsModel() { return gen::InterfaceOf<ITableCtrlModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TestTableModel, ITableCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& v) {
    Base::VisitObjects(v);
    for (auto& [cell, view] : slots_) VisitPtr(v, view);
  }

  // The table made over this model.
  ptr<IView> Table() { return ptr<IView>(GetTableCtrl()); }
  TableCtrl& TableObject() { return *static_cast<TableCtrl*>(GetTableCtrl().Object); }

  // Puts a child into a cell now (through the assignment of a model).
  void SetCell(ssize_t r, ssize_t c, ptr<IView> view) { AssignViewWithTableCellContext(slots_[{r, c}], r, c, view); }
  // The answers change: the table lays out again.
  void Touch() { version_.Touch(AsIObject()); }

  // ---- ITableCtrlModel
  ssize_t GetNumCols() { return Read(cols); }
  ssize_t GetNumRows() { return Read(rows); }
  void VisitChildViews(IViewVisitor& visitor) {
    for (auto& [cell, view] : slots_)
      if (view) visitor.Visit(view);
  }
  ptr<IView> GetCellView(ssize_t r, ssize_t c) {
    Read(0);
    ++cellViewCalls;
    auto it = slots_.find({r, c});
    if (it != slots_.end()) return it->second;
    ptr<IView> made = makeCell ? makeCell(r, c) : nullptr;
    ptr<IView>& slot = slots_[{r, c}];
    AssignViewWithTableCellContext(slot, r, c, made);
    return slot;
  }
  MMargins GetCellMargins(ssize_t r, ssize_t c) { return Read(cellMargins ? cellMargins(r, c) : MMargins{}); }
  coord_t GetColMargin(ssize_t c) { return Read(colMargin ? colMargin(c) : 0.0); }
  coord_t GetRowMargin(ssize_t r) { return Read(rowMargin ? rowMargin(r) : 0.0); }
  coord_t GetSpecifiedColWidth(ssize_t c) { return Read(colWidth ? colWidth(c) : -1.0); }
  coord_t GetSpecifiedRowHeight(ssize_t r) { return Read(rowHeight ? rowHeight(r) : -1.0); }
  ssize_t GetNextColInGroup(ssize_t c) { return Read(nextCol ? nextCol(c) : c); }
  ssize_t GetNextRowInGroup(ssize_t r) { return Read(nextRow ? nextRow(r) : r); }
  float64 GetColProportion(ssize_t c) { return Read(colProportion ? colProportion(c) : 0.0); }
  float64 GetRowProportion(ssize_t r) { return Read(rowProportion ? rowProportion(r) : 0.0); }
  MJustify GetJustification(ssize_t r, ssize_t c) { return Read(justification ? justification(r, c) : MJustify{}); }
  bool OnKey(const GridMargins&, const DragGridLines&, const WindowsKeyEvent&) {
    calls.push_back("OnKey");
    return takesKeys;
  }
  bool OnMouseEvent(const GridMargins&, const DragGridLines& d, MouseEvent& e) {
    calls.push_back(std::string("OnMouseEvent ") + MouseTypeName(e.type));
    lastDgl = d;
    return takesMouse;
  }
  bool EnableDragColMargin(ssize_t c, MMargins& m) { return enableDragCol && enableDragCol(c, m); }
  bool EnableDragRowMargin(ssize_t r, MMargins& m) { return enableDragRow && enableDragRow(r, m); }
  void OnBeginDragColMargin(ssize_t c) { calls.push_back("OnBeginDragColMargin(" + std::to_string(c) + ")"); }
  void OnBeginDragRowMargin(ssize_t r) { calls.push_back("OnBeginDragRowMargin(" + std::to_string(r) + ")"); }
  void OnDragColMargin(ssize_t c, coord_t s) {
    calls.push_back("OnDragColMargin(" + std::to_string(c) + ", " + std::to_string(static_cast<int>(s)) + ")");
    if (onDragCol) onDragCol(c, s);
  }
  void OnDragRowMargin(ssize_t r, coord_t s) {
    calls.push_back("OnDragRowMargin(" + std::to_string(r) + ", " + std::to_string(static_cast<int>(s)) + ")");
  }

  ssize_t rows = 0;
  ssize_t cols = 0;
  std::function<ptr<IView>(ssize_t, ssize_t)> makeCell;
  std::function<MMargins(ssize_t, ssize_t)> cellMargins;
  std::function<coord_t(ssize_t)> colMargin, rowMargin, colWidth, rowHeight;
  std::function<ssize_t(ssize_t)> nextCol, nextRow;
  std::function<float64(ssize_t)> colProportion, rowProportion;
  std::function<MJustify(ssize_t, ssize_t)> justification;
  std::function<bool(ssize_t, MMargins&)> enableDragCol, enableDragRow;
  std::function<void(ssize_t, coord_t)> onDragCol;
  bool takesKeys = false;
  bool takesMouse = false;

  std::vector<std::string> calls;
  DragGridLines lastDgl;
  long cellViewCalls = 0;

 private:
  template <class T>
  T Read(T v) {
    version_.Read(AsIObject());
    return v;
  }

  ObservedVersion version_;
  std::map<std::pair<ssize_t, ssize_t>, ptr<IView>> slots_;
};

// A justification of both axes and the optional flags.
inline MJustify Justify(EHorizJustification h, EVertJustification v, bool optH = false, bool optV = false,
                        bool aspect = false) {
  MJustify j;
  j.Horiz = h;
  j.Vert = v;
  j.OptionalHorizStretch = optH;
  j.OptionalVertStretch = optV;
  j.PreserveAspect = aspect;
  return j;
}
inline MJustify Stretched() { return Justify(EHorizJustification::Stretch, EVertJustification::Stretch); }

// A stack's model over children set by the test (assigned with the stack's
// contexts), with hooks for what it shows, insets and justifies; the
// defaults are StackCtrlModelBaseMixin's, with children stretched over the
// whole area.
class TestStackModel final : public StackCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<TestStackModel>>> {
 public:
  using Base = StackCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<TestStackModel>>>;

  static TestStackModel* Make() {
    auto* m = new TestStackModel;
    RegisterGcObject(m->AsIObject());
    return m;
  }

  ptr<IStackCtrlModel> AsModel() { return gen::InterfaceOf<IStackCtrlModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TestStackModel, IStackCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& v) {
    Base::VisitObjects(v);
    for (const ptr<IView>& c : children_) VisitPtr(v, c);
  }
  ptr<IView> Stack() { return ptr<IView>(GetStackCtrl()); }
  StackCtrl& StackObject() { return *static_cast<StackCtrl*>(GetStackCtrl().Object); }

  void SetChild(ssize_t i, ptr<IView> view) {
    if (children_.size() <= static_cast<size_t>(i)) children_.resize(static_cast<size_t>(i) + 1);
    AssignViewWithStackChildContext(children_[static_cast<size_t>(i)], i, view);
  }

  // ---- IStackCtrlModel
  ssize_t GetNumChildren() { return static_cast<ssize_t>(children_.size()); }
  void VisitChildViews(IViewVisitor& visitor) {
    for (const ptr<IView>& c : children_)
      if (c) visitor.Visit(c);
  }
  ptr<IView> GetChildView(ssize_t i) { return children_[static_cast<size_t>(i)]; }
  bool ShowChildView(ssize_t i) { return show ? show(i) : true; }
  MMargins GetChildMargins(ssize_t i) { return margins ? margins(i) : MMargins{}; }
  MJustify GetChildJustification(ssize_t i) { return justification ? justification(i) : Stretched(); }
  coord_t GetSuggestedWidth() { return suggested.x; }
  coord_t GetSuggestedHeight() { return suggested.y; }

  std::function<bool(ssize_t)> show;
  std::function<MMargins(ssize_t)> margins;
  std::function<MJustify(ssize_t)> justification;
  Point2d suggested{-1, -1};

 private:
  std::vector<ptr<IView>> children_;
};


// A grid layout's model from hooks a test sets (each unset hook gives the
// default answer of GridLayoutModelBaseMixin); CreateView calls makeCell
// and counts the calls per cell. Every answer reads one observed field,
// except a cell's margins, which read a field of that cell alone, so
// TouchCellMargins(r, c) invalidates only their readers.
class TestGridModel final : public GridLayoutModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<TestGridModel>>> {
 public:
  static TestGridModel* Make(ssize_t rows, ssize_t cols) {
    auto* m = new TestGridModel;
    m->rows = rows;
    m->cols = cols;
    RegisterGcObject(m->AsIObject());
    return m;
  }
  ~TestGridModel() override {
    if (FindThreadDGSystem()) RemoveObjectDgiNodes(this);
  }

  ptr<IGridLayoutModel> AsModel() { return gen::InterfaceOf<IGridLayoutModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TestGridModel, IGridLayoutModel>(this, i);
  }

  void Touch() { version_.Touch(AsIObject()); }
  void TouchCellMargins(ssize_t r, ssize_t c) {
    int32& v = cellVersions_[{r, c}];
    gen::AssignField(CellPath(r, c), &v, v + 1, AsIObject());
  }

  // ---- IGridLayoutModel
  ssize_t GetNumCols() { return Read(cols); }
  ssize_t GetNumRows() { return Read(rows); }
  ptr<IView> CreateView(ssize_t r, ssize_t c) {
    Read(0);
    ++created[{r, c}];
    return makeCell ? makeCell(r, c) : nullptr;
  }
  MMargins GetCellMargins(ssize_t r, ssize_t c) {
    if (gen::IsObserving()) gen::ObserveField(CellPath(r, c), AsIObject());
    return cellMargins ? cellMargins(r, c) : MMargins{};
  }
  coord_t GetColMargin(ssize_t c) { return Read(colMargin ? colMargin(c) : 0.0); }
  coord_t GetRowMargin(ssize_t r) { return Read(rowMargin ? rowMargin(r) : 0.0); }
  coord_t GetSpecifiedColWidth(ssize_t c) { return Read(colWidth ? colWidth(c) : -1.0); }
  coord_t GetSpecifiedRowHeight(ssize_t r) { return Read(rowHeight ? rowHeight(r) : -1.0); }
  ssize_t GetNextColInGroup(ssize_t c) { return Read(nextCol ? nextCol(c) : c); }
  ssize_t GetNextRowInGroup(ssize_t r) { return Read(nextRow ? nextRow(r) : r); }
  float64 GetColProportion(ssize_t c) { return Read(colProportion ? colProportion(c) : 0.0); }
  float64 GetRowProportion(ssize_t r) { return Read(rowProportion ? rowProportion(r) : 0.0); }
  MJustify GetJustification(ssize_t r, ssize_t c) { return Read(justification ? justification(r, c) : MJustify{}); }
  void DrawBelow(const GridMargins&, const DragGridLines&, const Box2d& vis) {
    calls.push_back("DrawBelow");
    lastVisible = vis;
  }
  void DrawAbove(const GridMargins&, const DragGridLines&, const Box2d&) { calls.push_back("DrawAbove"); }
  bool EnableDragColMargin(ssize_t c, MMargins& m) { return enableDragCol && enableDragCol(c, m); }
  bool EnableDragRowMargin(ssize_t r, MMargins& m) { return enableDragRow && enableDragRow(r, m); }
  void OnBeginDragColMargin(ssize_t c) { calls.push_back("OnBeginDragColMargin(" + std::to_string(c) + ")"); }
  void OnBeginDragRowMargin(ssize_t r) { calls.push_back("OnBeginDragRowMargin(" + std::to_string(r) + ")"); }
  void OnDragColMargin(ssize_t c, coord_t s) {
    calls.push_back("OnDragColMargin(" + std::to_string(c) + ", " + std::to_string(static_cast<int>(s)) + ")");
  }
  void OnDragRowMargin(ssize_t r, coord_t s) {
    calls.push_back("OnDragRowMargin(" + std::to_string(r) + ", " + std::to_string(static_cast<int>(s)) + ")");
  }

  ssize_t rows = 0;
  ssize_t cols = 0;
  std::function<ptr<IView>(ssize_t, ssize_t)> makeCell;
  std::function<MMargins(ssize_t, ssize_t)> cellMargins;
  std::function<coord_t(ssize_t)> colMargin, rowMargin, colWidth, rowHeight;
  std::function<ssize_t(ssize_t)> nextCol, nextRow;
  std::function<float64(ssize_t)> colProportion, rowProportion;
  std::function<MJustify(ssize_t, ssize_t)> justification;
  std::function<bool(ssize_t, MMargins&)> enableDragCol, enableDragRow;

  std::vector<std::string> calls;
  std::map<std::pair<ssize_t, ssize_t>, int> created;
  Box2d lastVisible;

 private:
  template <class T>
  T Read(T v) {
    version_.Read(AsIObject());
    return v;
  }
  static orvo::Path CellPath(ssize_t r, ssize_t c) {
    return orvo::Path::MakeIndices({1, static_cast<uint32>(r), static_cast<uint32>(c)});
  }

  ObservedVersion version_;
  std::map<std::pair<ssize_t, ssize_t>, int32> cellVersions_;
};

// A menu model over the toolkit's MenuCtrlModelBaseMixin: `columns` and
// `items` read through one observed field (Touch() after changing them);
// each item is a new view of 60 x 20 named "item<i>", logged as
// "CreateMenuItem(<i>)" and kept in `made` and, the last of each index,
// in `latest`.
class TestMenuModel final : public MenuCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<TestMenuModel>>> {
  using Base = MenuCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<TestMenuModel>>>;

 public:
  static TestMenuModel* Make(ssize_t columns, ssize_t items, Log* log) {
    auto* m = new TestMenuModel;
    m->columns = columns;
    m->items = items;
    m->log_ = log;
    RegisterGcObject(m->AsIObject());
    return m;
  }

  ptr<IMenuCtrlModel> AsModel() { return gen::InterfaceOf<IMenuCtrlModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TestMenuModel, IMenuCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& v) {
    Base::VisitObjects(v);
    for (SizedView* s : made) VisitPtr(v, s->AsIObject());
  }
  void Touch() { version_.Touch(AsIObject()); }

  ssize_t GetNumColumns() {
    version_.Read(AsIObject());
    return columns;
  }
  ssize_t GetNumMenuItems() {
    version_.Read(AsIObject());
    return items;
  }
  ptr<IView> CreateMenuItem(ssize_t i) {
    if (log_) log_->push_back("CreateMenuItem(" + std::to_string(i) + ")");
    made.push_back(SizedView::Make("item" + std::to_string(i), log_, 60, 20));
    latest[i] = made.back();
    return made.back()->AsView();
  }

  ssize_t columns = 1;
  ssize_t items = 0;
  std::vector<SizedView*> made;
  std::map<ssize_t, SizedView*> latest;

 private:
  Log* log_ = nullptr;
  ObservedVersion version_;
};

// The windowless fixture whose root (400 x 300) shows one container at a
// rectangle; the container's ambient size is the rectangle's.
class ContainerFixture : public WindowlessControlTest {
 protected:
  // Shows the view at rect of a new 400 x 300 root.
  void Show(ptr<IView> view, const Box2d& rect) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    root_ = TestView::Make("R", nullptr, 400, 300);
    root_->AddChild(view, rect);
    rect_ = rect;
    shown_ = view;
    root_->draw = [this](TestView&) { DrawChildViewInRect(rect_, shown_); };
    window_->SetRootView(root_->AsView(), {400, 300});
    window_->OnSizeInput(400, 300);
  }
  // A test view of a size, logging to the fixture's log.
  TestView* Leaf(const std::string& name, coord_t w, coord_t h) { return TestView::Make(name, &log_, w, h); }
  SizedView* Sized(const std::string& name, coord_t w, coord_t h, ESizeCaps caps = ESizeCaps::FixedWidthFixedHeight,
                   VarSizePriority wp = 0, VarSizePriority hp = 0) {
    return SizedView::Make(name, &log_, w, h, caps, wp, hp);
  }

  // Mouse input at a point of the window.
  void Mouse(EMouseEventType type, int32 x, int32 y) {
    PointerInput in;
    in.type = type;
    in.pos = {x, y};
    window_->OnPointerInput(in);
  }

  ptr<IView> shown_;
  Box2d rect_;
};

}  // namespace orvo::test
