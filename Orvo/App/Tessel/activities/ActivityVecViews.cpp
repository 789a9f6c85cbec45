/*
 * Turns the children of an ActivityVec into views and turns input back into changes to the vector.
 * CreateActivityVecView makes an indirection control whose model calls CreateActivityVecLayout,
 * which reads the layout type and pairs a new model with a tab, table or stack control. Tabs,
 * tables and the stack find a child by index through ChildActivityNodes, while the slide show has
 * a node for the one shown child; the child's decorated view is then wrapped in a page or given
 * its container's context. Keys and the mouse edit the list, the selection or the menu flag. Nodes
 * that build views are evicted before the nodes they read.
 */
#include "Tessel/activities/ActivityVecViews.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "Tessel/RunTimeClass.h"
#include "Tessel/activities/Activity.h"
#include "Tessel/activities/ActivityVec.h"
#include "Tessel/world/Menus.h"
#include "Tessel/world/ShellViews.h"
#include "ovControls/containers/ContainerViews.h"
#include "ovControls/gen/CreateIndirectionCtrl.h"
#include "ovControls/gen/CreateScrollView.h"
#include "ovControls/gen/CreateSimpleTabCtrl.h"
#include "ovControls/gen/CreateStackCtrl.h"
#include "ovControls/gen/CreateTableCtrl.h"
#include "ovControls/gen/MTabColours.h"
#include "ovObject/ObjectSpace.h"
#include "ovTessel/gen/EActivityVecLayoutType.h"
#include "ovTessel/gen/MActivityVec.h"
#include "ovUtils/Trace.h"
#include "ovView/DrawingState.h"
#include "ovView/GLDrawing.h"
#include "ovView/IView.h"
#include "ovView/MouseEvent.h"
#include "ovView/WindowsKeyEvent.h"

namespace orvo {

namespace {

// The models that hold the manager keep it as a plain pointer, so they report that reference here
// from their VisitObjects. The null test must come before AsIObject, which is called on the
// manager itself.
void VisitAvManager(IObjectVisitor& visitor, ActivityVec* vec) {
  if (vec != nullptr) VisitPtr(visitor, vec->AsIObject());
}

// The decorated view of a child, null for none.
ptr<IView> AvDecoratedView(Activity* activity) { return activity ? CreateDecoratedView(*activity) : ptr<IView>(); }

// The ceiling of n / d for d > 0.
int64 AvCeilDiv(int64 n, int64 d) { return (n + d - 1) / d; }

void AvTrace(const char* line) {
  Tracer t;
  t << line;
}

}  // namespace

// ---- the children by index

Activity* ChildActivityNodes::At(ssize_t i) {
  const auto make = [&] {
    const std::string description = KeyedNodeName(name_, i);
    // Copied to a local so that the node's function captures the manager and the index, not this
    // object.
    ActivityVec* vec = vec_;
    auto* node = new Node(
        xstring(description.c_str()), owner_,
        [vec, i]() -> Activity* {
          // The range is tested on every computation, not just when the node is made: the list can
          // shrink under an existing node, which then yields null.
          const xvector<Activity*>& all = vec->GetActivities();
          return i >= 0 && i < all.Count() ? all[static_cast<ssize32>(i)] : nullptr;
        },
        [](IObjectVisitor& v, Activity* const& a) {
          if (a != nullptr) VisitPtr(v, a->AsIObject());
        });
    // The function reads the whole list, so an edit anywhere concerns every index's node. The flag
    // keeps that from readers whose Activity stayed the same: when C is removed from A, B, C, the
    // views of A and B stand.
    node->SetFlags(node->GetFlags() | DGF_NO_STALE_PROPAGATION);
    return node;
  };
  return KeyedNodeOf(nodes_, i, make)->Get();
}

int64 NumChildActivities(ActivityVec& vec) { return vec.GetActivities().Count(); }

xstring ChildActivityName(ActivityVec& vec, int64 i) {
  const xvector<Activity*>& all = vec.GetActivities();
  // Tested before the cast to ssize32, so an index too large for that type is refused rather than
  // narrowed.
  if (i < 0 || i >= all.Count()) return {};
  return all[static_cast<ssize32>(i)]->GetNode()->GetName();
}

// ---- the indirection control

AvIndirectionModel::AvIndirectionModel(ActivityVec* vec)
    : IndirectionNodeModelMixin("AvIndirectionModel::GetChildView()"), vec_(vec) {}

void AvIndirectionModel::VisitObjects(IObjectVisitor& visitor) {
  VisitAvManager(visitor, vec_);
  VisitPtr(visitor, ic_);
  // Last() rather than Get(): a walk over the references reports the view already there and has no
  // need to build one.
  VisitPtr(visitor, child_.Last());
}

ptr<IView> AvIndirectionModel::MakeChildView() { return CreateActivityVecLayout(vec_); }

namespace {

template <class Model, class... Args>
Model* NewAvModel(Args&&... args) {
  // Nothing here or in the callers deletes the model; registering it hands it to the collector.
  // Create the models through this function, so that none is in use unregistered.
  auto* model = new Model(std::forward<Args>(args)...);
  RegisterGcObject(model->AsIObject());
  return model;
}

ptr<IView> AvSlideShowLayout(ActivityVec* vec, bool enableMenu, int32 horiz, int32 vert) {
  return CreateStackCtrl(NewAvModel<AvSlideShow>(vec, enableMenu, horiz, vert)->AsModel());
}

ptr<IView> AvAutoBoxLayout(ActivityVec* vec, int64 rows, int64 cols) {
  const ptr<IView> cells = CreateTableCtrl(NewAvModel<AvAutoBoxCtrlModel>(vec, rows, cols)->AsModel());
  // The second argument makes the wheel scroll sideways. It is true for Horiz (1, -1) and for a
  // grid of one row with its columns left open, but false for a grid of 1 by 3, whose columns are
  // fixed.
  return CreateScrollView(NewAvModel<AvAutoBoxScrollModel>(cells, rows == 1 && cols <= 0)->AsScrollModel());
}

}  // namespace

ptr<IView> CreateActivityVecLayout(ActivityVec* vec) {
  MActivityVec& m = *vec->GetVecModel();
  switch (m.GetLayoutType()) {
    case EActivityVecLayoutType::TabsAtTop:
      return CreateSimpleTabCtrl(NewAvModel<AvTabCtrlModel>(vec)->AsModel());
    case EActivityVecLayoutType::Horiz:
      return AvAutoBoxLayout(vec, 1, -1);
    case EActivityVecLayoutType::Vert:
      return AvAutoBoxLayout(vec, -1, 1);
    case EActivityVecLayoutType::Grid: {
      int64 rows = m.GetNumRows(), cols = m.GetNumCols();
      // A grid count of 0 means not set and becomes -1, to be computed from the children. Rows 0
      // and columns 3 give (-1, 3), so 7 children take 3 rows; with both unset the grid becomes
      // (-1, 1), the same as Vert.
      if (rows == 0) rows = -1;
      if (cols == 0) cols = -1;
      if (rows < 0 && cols < 0) cols = 1;
      return AvAutoBoxLayout(vec, rows, cols);
    }
    case EActivityVecLayoutType::Stack:
      return CreateStackCtrl(NewAvModel<AvStackCtrlModel>(vec)->AsModel());
    case EActivityVecLayoutType::SlideShow:
      return AvSlideShowLayout(vec, false, 0, 0);
    default:
      break;
  }
  // The nine menu layouts, MenuSelectionLeftTop (8) to
  // MenuSelectionRightBottom (16): the horizontal placement by threes, the
  // vertical within them.
  const auto v = static_cast<int32>(m.GetLayoutType());
  // For example 13 gives 5 / 3 = 1 and 5 % 3 = 2, centred at the bottom. The arithmetic relies on
  // the nine values staying consecutive and in this order.
  if (v >= 8 && v <= 16) return AvSlideShowLayout(vec, true, (v - 8) / 3, (v - 8) % 3);
  return {};
}

ptr<IView> CreateActivityVecView(ActivityVec* vec) {
  return CreateIndirectionCtrl(NewAvModel<AvIndirectionModel>(vec)->AsModel());
}

// ---- tabs

AvTabCtrlModel::AvTabCtrlModel(ActivityVec* vec)
    : vec_(vec), children_(vec, AsIObject(), "AvTabCtrlModel::GetChildActivity") {}

void AvTabCtrlModel::VisitObjects(IObjectVisitor& visitor) {
  VisitAvManager(visitor, vec_);
  VisitPtr(visitor, view_);
}

int64 AvTabCtrlModel::GetNumTabs() { return NumChildActivities(*vec_); }

xstring AvTabCtrlModel::GetTabText(int64 i) { return ChildActivityName(*vec_, i); }

ptr<IView> AvTabCtrlModel::CreateChildView(int64 i) {
  const ptr<IView> view = AvDecoratedView(children_.At(i));
  // Without this test a missing view would still get a page cell around it.
  if (!view) return {};
  return CreateTableCtrl(NewAvModel<AvPageModel>(view)->AsModel());
}

MTabColours AvTabCtrlModel::GetTabColours() { return ApplicationTabColours(); }

// ---- a tab's page

void AvPageModel::VisitObjects(IObjectVisitor& visitor) {
  Base::VisitObjects(visitor);
  VisitPtr(visitor, view_);
  VisitPtr(visitor, cell_);
}

void AvPageModel::VisitChildViews(IViewVisitor& visitor) {
  // The cell exists only after GetCellView has been asked for it; until then there is nothing to
  // visit.
  if (cell_) visitor.Visit(cell_);
}

ptr<IView> AvPageModel::GetCellView(int64 row, int64 col) {
  if (row != 0 || col != 0) return {};
  // Filled once and kept. view_ is set only in the constructor, and CreateChildView makes a new
  // page model for a new view, so the kept cell cannot go out of date.
  if (!cell_ && view_) AssignViewWithTableCellContext(cell_, 0, 0, view_);
  return cell_;
}

// ---- rows, columns and grids

AvAutoBoxCtrlModel::AvAutoBoxCtrlModel(ActivityVec* vec, int64 rows, int64 cols)
    : vec_(vec),
      rows_(rows),
      cols_(rows <= 0 && cols <= 0 ? 1 : cols),
      children_(vec, AsIObject(), "AvAutoBoxCtrlModel::GetChildActivity"),
      columns_(xstring("AvAutoBoxCtrlModel::GetNumCols()"), AsIObject(), [this] { return GetNumCols(); }),
      cells_({this, [](void* m) { return Of(m).AsIObject(); }}, "AvAutoBoxCtrlModel::GetChildView",
             [](void* m, const ssize_t& index) { return AvDecoratedView(Of(m).children_.At(index)); },
             [](void* m, const ssize_t& index, ptr<IView>& slot, ptr<IView> view) {
               AvAutoBoxCtrlModel& self = Of(m);
               // The inverse of the index computed in GetCellView: with 3 columns, index 5 is row
               // 1, column 2. The minimum of 1 avoids dividing by zero, since an empty list with
               // open columns has 0 of them.
               const int64 columns = std::max<int64>(self.Columns(), 1);
               self.AssignViewWithTableCellContext(slot, index / columns, index % columns, view);
             }) {
  // Cells read the column count through this node, so they are placed again only when it changes.
  // With 2 rows, going from 3 to 4 children keeps 2 columns and leaves the cells alone.
  columns_.SetFlags(columns_.GetFlags() | DGF_NO_STALE_PROPAGATION);
}

// The node's function captures this and reads other members, so the node has to go before they do.
AvAutoBoxCtrlModel::~AvAutoBoxCtrlModel() { columns_.Evict(); }

void AvAutoBoxCtrlModel::VisitObjects(IObjectVisitor& visitor) {
  Base::VisitObjects(visitor);
  VisitAvManager(visitor, vec_);
}

void AvAutoBoxCtrlModel::OnDestroyViewModel() {
  // The cells come first because their functions read both children_ and columns_.
  cells_.EvictAll();
  children_.EvictAll();
  columns_.Evict();
}

int64 AvAutoBoxCtrlModel::GetNumCols() {
  if (cols_ > 0) return cols_;
  // rows_ is above 0 here, because the constructor sets cols_ to 1 when neither count is positive.
  // With 2 rows, 7 children need (7 + 1) / 2 = 4 columns.
  return AvCeilDiv(NumChildActivities(*vec_), rows_);
}

int64 AvAutoBoxCtrlModel::GetNumRows() {
  if (rows_ > 0) return rows_;
  // Likewise cols_ is above 0 whenever rows_ is not. No children give 0 rows.
  return AvCeilDiv(NumChildActivities(*vec_), cols_);
}

ptr<IView> AvAutoBoxCtrlModel::GetCellView(int64 row, int64 col) {
  const int64 columns = GetNumCols();
  // The column needs its own upper limit: with 3 columns, row 0 and column 3 would otherwise give
  // index 3, the child that belongs at row 1, column 0. A row too far down is caught by the index
  // test below.
  if (row < 0 || col < 0 || col >= columns) return {};
  const int64 index = columns * row + col;
  if (index >= NumChildActivities(*vec_)) return {};
  return cells_.Get(static_cast<ssize_t>(index));
}

void AvAutoBoxScrollModel::VisitObjects(IObjectVisitor& visitor) {
  ScrollViewModelBaseMixin::VisitObjects(visitor);
  VisitPtr(visitor, cells_);
}

// ---- the stack

AvStackCtrlModel::AvStackCtrlModel(ActivityVec* vec)
    : vec_(vec),
      activities_(vec, AsIObject(), "AvStackCtrlModel::GetChildActivity"),
      children_({this, [](void* m) { return Of(m).AsIObject(); }}, "AvStackCtrlModel::GetChildView",
                [](void* m, const ssize_t& i) { return AvDecoratedView(Of(m).activities_.At(i)); },
                [](void* m, const ssize_t& i, ptr<IView>& slot, ptr<IView> view) {
                  Of(m).AssignViewWithStackChildContext(slot, i, view);
                }) {
  RunTimeClass<AvStackCtrlModel>::NoteModelOffset(*this);
}

void AvStackCtrlModel::VisitObjects(IObjectVisitor& visitor) {
  Base::VisitObjects(visitor);
  VisitAvManager(visitor, vec_);
}

void AvStackCtrlModel::OnDestroyViewModel() {
  // The view nodes read activities_, so they are evicted first.
  children_.EvictAll();
  activities_.EvictAll();
}

ptr<IView> AvStackCtrlModel::GetChildView(int64 i) {
  // Refused before children_ is asked, so no node is made for an index without a child.
  if (i < 0 || i >= NumChildActivities(*vec_)) return {};
  return children_.Get(static_cast<ssize_t>(i));
}

void AvStackCtrlModel::HitTest(IHitTestViewVisitor& visitor, const Point2d& pos, int64 numChildHits) {
  if (numChildHits == -1) visitor.Visit(StackView(), pos);
}

void AvStackCtrlModel::DrawChild(int64 i, ptr<IView> childView, const Point2d& childSize) {
  // The frame is drawn once, with child 0, and before that child's view, whose own drawing
  // therefore lies over it.
  if (i == 0) {
    const Box2d frame{0.375, 0.375, childSize.x, childSize.y};
    if (ViewHasFocus(StackView())) {
      DrawDottedRectOutline(ColourRGBA{0, 0, 0, 1}, frame);
    } else if (GetIsMouseOver()) {
      // The cyan has an alpha of 0.3, which shows as translucent only with blending on.
      BeginUntexturedBlend();
      glColor4d(0, 1, 1, 0.3);
      DrawRectOutline(frame);
    }
  }
  DrawView(childView);
}

bool AvStackCtrlModel::OnMouseEvent(MouseEvent& evt) {
  // While some view has captured the mouse, as in a drag, the stack does not count as under it.
  const bool over = evt.isMouseInView && !evt.captureView;
  // Written only on a change, since this runs for every mouse event.
  if (over != GetIsMouseOver()) SetIsMouseOver(over);
  if (over && evt.type == EMouseEventType::LBUTTON_CLICK) {
    TakeKeyboardFocus(StackView());
    return true;
  }
  return false;
}

bool AvStackCtrlModel::OnKey(const WindowsKeyEvent& evt) {
  if (evt.keyEventType != EKeyEventType::StandardEvent || !evt.IsKeyDown()) return false;
  const ptr<IView> focus = GetViewWithFocusOfView(StackView()).view;
  if (!focus) return false;
  const bool ctrl = evt.ControlDown(), shift = evt.ShiftDown();
  const int32 code = evt.GetKeyCode();
  if (SameView(focus, StackView())) {
    if (ctrl && !shift && code == 'V') {
      AvTrace("ctrl-V to paste activity not supported yet\n");
      return true;
    }
    return false;
  }
  // The index of the child with the focus, among the children's views.
  const int64 n = GetNumChildren();
  int64 i = -1;
  for (int64 k = 0; k < n && i < 0; ++k) {
    // Find() rather than Get(), so that looking for the focus builds no views; a child whose view
    // was never made cannot have the focus.
    const auto* node = children_.Find(static_cast<ssize_t>(k));
    if (node != nullptr && node->view && SameView(node->view, focus)) i = k;
  }
  if (i < 0) return false;
  MActivityVec& m = *vec_->GetVecModel();
  // Each edit takes the key, whether or not it changed the list.
  bool (*edit)(MActivityVec&, int64) = nullptr;
  if (ctrl && shift) {
    if (code == '[') edit = MoveActivityToBack;
    if (code == ']') edit = MoveActivityToFront;
  } else if (ctrl) {
    if (code == '[') edit = MoveActivityDown;
    if (code == ']') edit = MoveActivityUp;
    if (code == 'D') edit = DuplicateActivity;
    if (code == 'C') AvTrace("ctrl-C to copy activity not supported yet\n");
    if (code == 'X') AvTrace("ctrl-X to cut activity not supported yet\n");
  } else if (!shift && code == 127) {
    edit = RemoveActivity;
  }
  if (edit == nullptr) return false;
  // The index was found among the run-time children but is applied to the model's list, so both
  // must keep the same order.
  edit(m, i);
  return true;
}

// ---- the slide show

AvSlideShow::AvSlideShow(ActivityVec* vec, bool enableMenu, int32 horiz, int32 vert)
    : vec_(vec),
      enableMenu_(enableMenu),
      horiz_(horiz),
      vert_(vert),
      shown_(xstring("AvSlideShow::GetShownActivity()"), AsIObject(),
             [this]() -> Activity* {
               const int64 shown = vec_->GetShownChild();
               // There is no upper test here: GetShownChild must return a negative number or an
               // index within the list.
               return shown < 0 ? nullptr : vec_->GetActivities()[static_cast<ssize32>(shown)];
             },
             [](IObjectVisitor& v, Activity* const& a) {
               if (a != nullptr) VisitPtr(v, a->AsIObject());
             }),
      menu_(
          this, [](void* m) { return Of(m).AsIObject(); }, "AvSlideShow::GetMenu()",
          [](void* m) -> ptr<IView> {
            auto* menu = NewAvModel<AvActivitiesMenu>(Of(m).vec_);
            return CreateMenuCtrlView(menu->AsMenuModel());
          },
          [](void* m) -> IViewContext* { return new StackChildContext(Of(m).GetStackCtrl(), 0); }),
      child_(
          this, [](void* m) { return Of(m).AsIObject(); }, "AvSlideShow::GetChildActivityView()",
          [](void* m) { return AvDecoratedView(Of(m).shown_.Get()); },
          [](void* m) -> IViewContext* { return new StackChildContext(Of(m).GetStackCtrl(), 1); }) {
  // child_ builds its view from shown_, so a changed index that still leads to the same Activity
  // does not rebuild the view.
  shown_.SetFlags(shown_.GetFlags() | DGF_NO_STALE_PROPAGATION);
}

void AvSlideShow::VisitObjects(IObjectVisitor& visitor) {
  Base::VisitObjects(visitor);
  VisitAvManager(visitor, vec_);
  VisitPtr(visitor, menu_.Last());
  VisitPtr(visitor, child_.Last());
}

void AvSlideShow::OnDestroyViewModel() {
  // Both view nodes go before shown_, which child_ reads.
  menu_.Evict();
  child_.Evict();
  shown_.Evict();
}

void AvSlideShow::VisitChildViews(IViewVisitor& visitor) {
  if (menu_.Last()) visitor.Visit(menu_.Last());
  if (child_.Last()) visitor.Visit(child_.Last());
}

ptr<IView> AvSlideShow::GetChildView(int64 i) {
  // Hiding the menu only returns null here; menu_ is not evicted.
  if (i == 0) return enableMenu_ && vec_->GetShowActivitiesMenu() ? menu_.Get() : ptr<IView>();
  if (i == 1) return child_.Get();
  return {};
}

MJustify AvSlideShow::GetChildJustification(int64 i) {
  // The placements are cast straight to the justification enumerations, so 0, 1 and 2 must mean
  // the same there.
  if (i == 0)
    return MJustify{static_cast<EHorizJustification>(horiz_), static_cast<EVertJustification>(vert_), false, false,
                    false};
  return MJustify{EHorizJustification::Stretch, EVertJustification::Stretch, false, false, false};
}

bool AvSlideShow::OnKey(const WindowsKeyEvent& evt) {
  if (evt.keyEventType != EKeyEventType::StandardEvent || !evt.IsKeyDown()) return false;
  if (!ViewHasFocus(SlideShowView())) return false;
  const int32 code = evt.GetKeyCode();
  if (code != 314 && code != 316) return false;
  MActivityVec& m = *vec_->GetVecModel();
  const int64 n = m.GetActivities().Count();
  int64 s = m.GetSelectedActivity();
  // A negative selection in the model gives way to the manager's.
  if (s < 0) s = vec_->GetSelectedActivity();
  // Brings a selection past the end back to the last child: with 3 children, 5 becomes 2, so Left
  // selects 1 and Right stays. With no children it becomes -1, and both keys stop at the end tests
  // below.
  if (s > n - 1) s = n - 1;
  if (code == 314) {
    // At either end the key is still taken, though nothing changes.
    if (s <= 0) return true;
    vec_->SetSelectedActivity(s - 1);
  } else {
    if (s >= n - 1) return true;
    vec_->SetSelectedActivity(s + 1);
  }
  return true;
}

void AvSlideShow::ShowMenu(bool show) {
  // Mouse moves call this repeatedly, so the flag is written only when it differs.
  if (vec_->GetShowActivitiesMenu() != show) vec_->SetShowActivitiesMenu(show);
}

bool AvSlideShow::OnMouseEvent(MouseEvent& evt) {
  if (evt.type == EMouseEventType::LBUTTON_DOWN && evt.isMouseInView) {
    if (evt.captureView) return false;
    if (evt.pos.y == 0) {
      TakeKeyboardFocus(SlideShowView());
      return true;
    }
  }
  // A captured mouse neither shows nor hides the menu, so a drag in the activity leaves it as it
  // is.
  if (evt.captureView) return false;
  const ptr<IView> view = SlideShowView();
  const coord_t w = view.GetAmbientViewWidth(), h = view.GetAmbientViewHeight();
  // The distance from the menu's anchor along one axis. With an extent of 800, position 799 is 0
  // from the right or bottom, and position 300 is 100 from the centre.
  auto distance = [](int32 placement, coord_t p, coord_t extent) -> float64 {
    if (placement == 0) return p;
    if (placement == 2) return extent - 1 - p;
    return std::fabs(extent * 0.5 - p);
  };
  const float64 dx = distance(horiz_, evt.pos.x, w), dy = distance(vert_, evt.pos.y, h);
  const bool centre = horiz_ == 1;
  // The primary distance runs away from the menu's edge and the secondary along it: horizontal
  // first for menus at the left or right, vertical first for centred ones.
  const float64 primary = centre ? dy : dx, secondary = centre ? dx : dy;
  const float64 edge = centre ? evt.windowPos.y : evt.windowPos.x;
  if (evt.type == EMouseEventType::LEAVE) {
    // A quick mouse can leave without a move at distance 0, so the distances kept from the last
    // move decide.
    if (edge < 0 && lastPrimary_ < 100 && std::fabs(lastSecondary_) < 100) ShowMenu(true);
  } else if (evt.type == EMouseEventType::MOVE) {
    lastPrimary_ = primary;
    lastSecondary_ = secondary;
    // Between showing at 0 and hiding beyond 250 the menu stays as it is, so the mouse can travel
    // over it without making it vanish; a distance of 120 changes nothing.
    if (primary == 0 && std::fabs(secondary) < 100)
      ShowMenu(true);
    else if (primary > 250)
      ShowMenu(false);
  }
  return false;
}

// ---- the activities menu

void AvActivitiesMenu::VisitObjects(IObjectVisitor& visitor) { VisitAvManager(visitor, vec_); }

// The menu does not know the slide show; its choice goes through the manager that both share.
void AvActivitiesMenu::OnSelected(int64 i) { vec_->SetSelectedActivity(i); }

// ---- the records of the models (not registered with the module)

const ReflectedClass& AvIndirectionModel::Record() {
  return RunTimeClass<AvIndirectionModel>::Record("orvo::AvIndirectionModel");
}
const ReflectedClass& AvTabCtrlModel::Record() { return RunTimeClass<AvTabCtrlModel>::Record("orvo::AvTabCtrlModel"); }
const ReflectedClass& AvPageModel::Record() { return RunTimeClass<AvPageModel>::Record("orvo::AvPageModel"); }
const ReflectedClass& AvAutoBoxCtrlModel::Record() {
  return RunTimeClass<AvAutoBoxCtrlModel>::Record("orvo::AvAutoBoxCtrlModel");
}
const ReflectedClass& AvStackCtrlModel::Record() {
  return RunTimeClass<AvStackCtrlModel>::Record("orvo::AvStackCtrlModel");
}
const ReflectedClass& AvSlideShow::Record() { return RunTimeClass<AvSlideShow>::Record("orvo::AvSlideShow"); }
const ReflectedClass& AvActivitiesMenu::Record() {
  return RunTimeClass<AvActivitiesMenu>::Record("orvo::AvActivitiesMenu");
}

}  // namespace orvo
