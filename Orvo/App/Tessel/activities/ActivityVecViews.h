// The views of an activity vector. MActivityVec's own view is an
// indirection control whose one child is the layout that LayoutType
// chooses, made again whenever the layout type (or the grid's rows and
// columns) change:
//
//   TabsAtTop           simple tab control over an AvTabCtrlModel, each page
//                       a cell (AvPageModel) that fills the control
//   Horiz, Vert, Grid   table over an AvAutoBoxCtrlModel, in a scroll view
//                       (AvAutoBoxScrollModel)
//   Stack               stack over an AvStackCtrlModel
//   SlideShow           stack over an AvSlideShow without menu
//   MenuSelection...    stack over an AvSlideShow with the activities menu
//                       (AvActivitiesMenu) at the layout's edge
//   ComboSelectTopLeft, Board and any other value: no view
//
// Every model reaches the children through the vector's manager
// (ActivityVec). A child's view is its node's decorated view, built inside
// one dependency-graph node per child; that node reads the child through a
// node of its index that tells it only when the Activity at the index is
// another, so a change of one child, or children coming, going or moving
// elsewhere in the list, rebuild no other child's view.
//
// GUI thread only, inside the window's events under the object-space lock.
#pragma once

#include <sys/types.h>

#include <map>

#include "Tessel/gen/AvStackCtrlState.h"
#include "Tessel/gen/IMenuModel.h"
#include "Tessel/world/CachedNode.h"
#include "ovControls/containers/ChildViewNodes.h"
#include "ovControls/containers/IndirectionNodeModel.h"
#include "ovControls/containers/StackCtrl.h"
#include "ovControls/containers/TableCtrl.h"
#include "ovControls/gen/IIndirectionCtrlModel.h"
#include "ovControls/gen/ISimpleTabCtrlModel.h"
#include "ovControls/gen/MTabColours.h"
#include "ovControls/scrolling/ScrollView.h"
#include "ovControls/scrolling/ViewNode.h"
#include "ovControls/ViewMixins.h"

namespace orvo {

class Activity;
class ActivityVec;
class MActivityVec;

// The run-time children of a vector's manager by index, one node per index
// asked for ("<name>(i)"): the Activity at the index, null past the end. A
// reader is made to recalculate only when the Activity at its index is
// another.
class ChildActivityNodes {
 public:
  ChildActivityNodes(ActivityVec* vec, ptr<IObject> owner, const char* name)
      : vec_(vec), owner_(owner), name_(name) {}
  ~ChildActivityNodes() { EvictAll(); }
  ChildActivityNodes(const ChildActivityNodes&) = delete;
  ChildActivityNodes& operator=(const ChildActivityNodes&) = delete;

  Activity* At(ssize_t i);
  void EvictAll() { EvictNodesOf(nodes_); }

 private:
  using Node = CachedNode<Activity*>;
  ActivityVec* vec_;
  ptr<IObject> owner_;
  const char* name_;
  std::map<ssize_t, Node*> nodes_;
};

// The number of run-time children of the manager.
int64 NumChildActivities(ActivityVec& vec);
// The Name of run-time child i, empty outside the children.
xstring ChildActivityName(ActivityVec& vec, int64 i);

// ---- the indirection control: the layout of LayoutType

// Its child, "AvIndirectionModel::GetChildView()", is the layout's view
// (null for the layouts that show nothing).
class AvIndirectionModel final
    : public IndirectionNodeModelMixin<AvIndirectionModel,
                                       ViewModelBaseMixin<IObjectBaseMixin<AvIndirectionModel>>> {
 public:
  explicit AvIndirectionModel(ActivityVec* vec);
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<AvIndirectionModel, IViewModel, IIndirectionCtrlModel>(this, i);
  }
  static const ReflectedClass& Record();
  const ReflectedClass* GetReflectedClass() { return &Record(); }
  ptr<IIndirectionCtrlModel> AsModel() { return gen::InterfaceOf<IIndirectionCtrlModel>(this); }
  void VisitObjects(IObjectVisitor& visitor);
  void OnDestroyViewModel() { child_.Evict(); }

  // The layout's view, made anew.
  ptr<IView> MakeChildView();

 private:
  ActivityVec* vec_;
};

// The layout's view for the vector's LayoutType, NumRows and NumCols (read
// through the dependency graph); null for ComboSelectTopLeft, Board and any
// value outside the enumeration.
ptr<IView> CreateActivityVecLayout(ActivityVec* vec);
// MActivityVec's view: the indirection control over a new AvIndirectionModel.
ptr<IView> CreateActivityVecView(ActivityVec* vec);

// ---- tabs: one tab per child, named after it

class AvTabCtrlModel final : public ViewModelBaseMixin<IObjectBaseMixin<AvTabCtrlModel>> {
 public:
  explicit AvTabCtrlModel(ActivityVec* vec);
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<AvTabCtrlModel, IViewModel, ISimpleTabCtrlModel>(this, i);
  }
  static const ReflectedClass& Record();
  const ReflectedClass* GetReflectedClass() { return &Record(); }
  ptr<ISimpleTabCtrlModel> AsModel() { return gen::InterfaceOf<ISimpleTabCtrlModel>(this); }
  void VisitObjects(IObjectVisitor& visitor);
  void OnDestroyViewModel() { children_.EvictAll(); }

  // ISimpleTabCtrlModel (the tab control keeps each page in a node of its
  // own, in which CreateChildView is called)
  void SetView(ptr<IView> tc) { view_ = tc; }
  int64 GetNumTabs();
  xstring GetTabText(int64 i);
  // Child i's decorated view in a page cell (AvPageModel); null outside
  // the children or for a hidden child.
  ptr<IView> CreateChildView(int64 i);
  MTabColours GetTabColours();

 private:
  ActivityVec* vec_;
  ptr<IView> view_;
  ChildActivityNodes children_;
};

// ---- a tab's page

// One view that fills the page: the tab control's column and row take the
// control's whole area when a page asks for it, which the activities' own
// views (a chat, a board, a drawing) do not all do.
class AvPageModel final : public TableCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<AvPageModel>>> {
  using Base = TableCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<AvPageModel>>>;

 public:
  explicit AvPageModel(ptr<IView> view) : view_(view) {}
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<AvPageModel, IViewModel, ITableCtrlModel>(this, i);
  }
  static const ReflectedClass& Record();
  const ReflectedClass* GetReflectedClass() { return &Record(); }
  ptr<ITableCtrlModel> AsModel() { return gen::InterfaceOf<ITableCtrlModel>(this); }
  void VisitObjects(IObjectVisitor& visitor);

  // ITableCtrlModel: one cell of no size of its own, stretched over the
  // page, wide and tall by priority.
  int64 GetNumCols() { return 1; }
  int64 GetNumRows() { return 1; }
  void VisitChildViews(IViewVisitor& visitor);
  // The view, given the cell's context when first asked for.
  ptr<IView> GetCellView(int64 row, int64 col);
  coord_t GetSpecifiedColWidth(int64) { return 0; }
  coord_t GetSpecifiedRowHeight(int64) { return 0; }
  float64 GetColProportion(int64) { return 1; }
  float64 GetRowProportion(int64) { return 1; }
  MJustify GetJustification(int64, int64) {
    return MJustify{EHorizJustification::Stretch, EVertJustification::Stretch, false, false, false};
  }
  ESizeCaps GetSizeCaps() { return ESizeCaps::VariableWidthVariableHeight; }
  VarSizePriority GetVarWidthPriority() { return kPagePriority; }
  VarSizePriority GetVarHeightPriority() { return kPagePriority; }

  static constexpr VarSizePriority kPagePriority = 200;

 private:
  ptr<IView> view_;
  ptr<IView> cell_;
};

// ---- rows, columns and grids

// Every cell is at least this wide and high; the cells share the width
// (height) beyond that evenly, and a layout whose cells do not fit in its
// area at this size scrolls (AvAutoBoxScrollModel).
inline constexpr coord_t kMinActivityCellWidth = 200;
inline constexpr coord_t kMinActivityCellHeight = 150;

class AvAutoBoxCtrlModel final
    : public TableCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<AvAutoBoxCtrlModel>>> {
  using Base = TableCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<AvAutoBoxCtrlModel>>>;

 public:
  // rows or cols of 0 or less are computed from the number of children
  // (with both so, one column).
  AvAutoBoxCtrlModel(ActivityVec* vec, int64 rows, int64 cols);
  ~AvAutoBoxCtrlModel() override;
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<AvAutoBoxCtrlModel, IViewModel, ITableCtrlModel>(this, i);
  }
  static const ReflectedClass& Record();
  const ReflectedClass* GetReflectedClass() { return &Record(); }
  ptr<ITableCtrlModel> AsModel() { return gen::InterfaceOf<ITableCtrlModel>(this); }
  void VisitObjects(IObjectVisitor& visitor);
  void OnDestroyViewModel();

  int64 Rows() const { return rows_; }
  int64 Cols() const { return cols_; }

  // ITableCtrlModel
  // cols when above 0, else the ceiling of n / rows.
  int64 GetNumCols();
  // rows when above 0, else the ceiling of n / columns.
  int64 GetNumRows();
  void VisitChildViews(IViewVisitor& visitor) { cells_.VisitViews(visitor); }
  // The view of child columns x row + col ("AvAutoBoxCtrlModel::GetChildView("
  // index ")"), in the cell's context; null past the children.
  ptr<IView> GetCellView(int64 row, int64 col);
  // Every column (row) the smallest cell's width (height) and an equal
  // share of the rest; each child stretched over its cell.
  coord_t GetSpecifiedColWidth(int64) { return kMinActivityCellWidth; }
  coord_t GetSpecifiedRowHeight(int64) { return kMinActivityCellHeight; }
  float64 GetColProportion(int64) { return 1; }
  float64 GetRowProportion(int64) { return 1; }
  MJustify GetJustification(int64, int64) {
    return MJustify{EHorizJustification::Stretch, EVertJustification::Stretch, false, false, false};
  }
  ESizeCaps GetSizeCaps() { return ESizeCaps::VariableWidthVariableHeight; }

 private:
  static AvAutoBoxCtrlModel& Of(void* m) { return *static_cast<AvAutoBoxCtrlModel*>(m); }
  // The columns, through a node that tells its readers only of a change.
  int64 Columns() { return columns_.Get(); }

  ActivityVec* vec_;
  int64 rows_;
  int64 cols_;
  ChildActivityNodes children_;
  CachedNode<int64> columns_;
  ChildViewNodes<ssize_t> cells_;
};

// The scroll view around the cells: the table is given at least the view's
// area (pan policy Max), so that its cells share it, and more when they do
// not fit, which the bars (shown as needed) and the wheel then scroll: a
// row sideways, a column or a grid up and down. The layout is not dragged:
// a drag belongs to the activity under it.
class AvAutoBoxScrollModel final
    : public ScrollViewModelBaseMixin<
          PanViewModelBaseMixin<TransientPanMixin<AvAutoBoxScrollModel, IObjectBaseMixin<AvAutoBoxScrollModel>>>> {
 public:
  AvAutoBoxScrollModel(ptr<IView> cells, bool sideways) : cells_(cells), sideways_(sideways) {}
  ptr<IScrollViewModel> AsScrollModel() { return gen::InterfaceOf<IScrollViewModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<AvAutoBoxScrollModel, IScrollViewModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& visitor);

  ptr<IView> CreateView() { return cells_; }
  EPanPolicy GetPanPolicyX() { return EPanPolicy::Max; }
  EPanPolicy GetPanPolicyY() { return EPanPolicy::Max; }
  bool EnableDragPanViewX() { return false; }
  bool EnableDragPanViewY() { return false; }
  Point2d GetMouseWheelTranslationPerClick() { return sideways_ ? Point2d{40, 0} : Point2d{0, 40}; }

 private:
  ptr<IView> cells_;
  bool sideways_;
};

// ---- the stack: every child over the others, child 0 on top

class AvStackCtrlModel final
    : public AvStackCtrlState_model_mixin<
          AvStackCtrlModel, StackCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<AvStackCtrlModel>>>> {
  using Base = AvStackCtrlState_model_mixin<
      AvStackCtrlModel, StackCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<AvStackCtrlModel>>>>;

 public:
  explicit AvStackCtrlModel(ActivityVec* vec);
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<AvStackCtrlModel, IViewModel, IStackCtrlModel>(this, i);
  }
  static const ReflectedClass& Record();
  const ReflectedClass* GetReflectedClass() { return &Record(); }
  ptr<IStackCtrlModel> AsModel() { return gen::InterfaceOf<IStackCtrlModel>(this); }
  void VisitObjects(IObjectVisitor& visitor);
  void OnDestroyViewModel();

  // IStackCtrlModel
  int64 GetNumChildren() { return NumChildActivities(*vec_); }
  void VisitChildViews(IViewVisitor& visitor) { children_.VisitViews(visitor); }
  // "AvStackCtrlModel::GetChildView(" i ")": child i's decorated view.
  ptr<IView> GetChildView(int64 i);
  MJustify GetChildJustification(int64) {
    return MJustify{EHorizJustification::Stretch, EVertJustification::Stretch, false, false, false};
  }
  // Only the stack's own view, reported before its children.
  void HitTest(IHitTestViewVisitor& visitor, const Point2d& pos, int64 numChildHits);
  // Child 0 on the stack's frame: dotted black while the stack has the
  // focus, else translucent cyan while the mouse is over it.
  void DrawChild(int64 i, ptr<IView> childView, const Point2d& childSize);
  // Follows the mouse (IsMouseOver); a click takes the focus.
  bool OnMouseEvent(MouseEvent& evt);
  // The list edits of the child with the focus, by Ctrl and Ctrl+Shift
  // with "[" and "]", Ctrl+D and Delete.
  bool OnKey(const WindowsKeyEvent& evt);

 private:
  static AvStackCtrlModel& Of(void* m) { return *static_cast<AvStackCtrlModel*>(m); }
  ptr<IView> StackView() { return ptr<IView>(GetStackCtrl()); }

  ActivityVec* vec_;
  ChildActivityNodes activities_;
  ChildViewNodes<ssize_t> children_;
};

// ---- one child at a time, with or without the activities menu

class AvSlideShow final : public StackCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<AvSlideShow>>> {
  using Base = StackCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<AvSlideShow>>>;

 public:
  // horiz and vert: 0 left (top), 1 centre, 2 right (bottom).
  AvSlideShow(ActivityVec* vec, bool enableMenu, int32 horiz, int32 vert);
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<AvSlideShow, IViewModel, IStackCtrlModel>(this, i);
  }
  static const ReflectedClass& Record();
  const ReflectedClass* GetReflectedClass() { return &Record(); }
  ptr<IStackCtrlModel> AsModel() { return gen::InterfaceOf<IStackCtrlModel>(this); }
  void VisitObjects(IObjectVisitor& visitor);
  void OnDestroyViewModel();

  bool MenuEnabled() const { return enableMenu_; }
  int32 HorizPlacement() const { return horiz_; }
  int32 VertPlacement() const { return vert_; }

  // IStackCtrlModel
  int64 GetNumChildren() { return 2; }
  void VisitChildViews(IViewVisitor& visitor);
  // 0: the menu ("AvSlideShow::GetMenu()") while it is enabled and this
  // user's ShowActivitiesMenu is set; 1: the shown child's decorated view
  // ("AvSlideShow::GetChildActivityView()"), null without children.
  ptr<IView> GetChildView(int64 i);
  // The menu at its placement, the child stretched.
  MJustify GetChildJustification(int64 i);
  // Left and Right select the child before and after, while the slide show
  // has the focus.
  bool OnKey(const WindowsKeyEvent& evt);
  // Shows this user's menu at the edge within 100 pixels of its anchor (or
  // when the mouse leaves the window there), hides it beyond 250; a press
  // on the top row takes the focus.
  bool OnMouseEvent(MouseEvent& evt);

 private:
  static AvSlideShow& Of(void* m) { return *static_cast<AvSlideShow*>(m); }
  ptr<IView> SlideShowView() { return ptr<IView>(GetStackCtrl()); }
  void ShowMenu(bool show);

  ActivityVec* vec_;
  bool enableMenu_;
  int32 horiz_;
  int32 vert_;
  float64 lastPrimary_ = 0;
  float64 lastSecondary_ = 0;
  CachedNode<Activity*> shown_;
  ViewNode menu_;
  ViewNode child_;
};

// ---- the activities menu: the children by name

class AvActivitiesMenu final : public ViewModelBaseMixin<IObjectBaseMixin<AvActivitiesMenu>> {
 public:
  explicit AvActivitiesMenu(ActivityVec* vec) : vec_(vec) {}
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<AvActivitiesMenu, IViewModel, IMenuModel>(this, i);
  }
  static const ReflectedClass& Record();
  const ReflectedClass* GetReflectedClass() { return &Record(); }
  ptr<IMenuModel> AsMenuModel() { return gen::InterfaceOf<IMenuModel>(this); }
  void VisitObjects(IObjectVisitor& visitor);

  // IMenuModel
  int64 GetNumMenuItems() { return NumChildActivities(*vec_); }
  int64 GetNumColumns() { return 1; }
  xstring GetItemText(int64 i) { return ChildActivityName(*vec_, i); }
  // Selects child i: this user's own choice or everyone's, as the vector's
  // SelectedActivity says.
  void OnSelected(int64 i);

 private:
  ActivityVec* vec_;
};

}  // namespace orvo
