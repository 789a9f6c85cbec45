/*
 * Builds nested table views from a tree of dock nodes and supplies the models behind them.
 * CreateDockCtrl makes the view of the root alone; a box model makes its children's views when it
 * is asked for a count or a cell, and each child table does the same for its own node. Box
 * children live in one dependency node and are replaced together, while a Tabs node keeps its
 * strip and pages in slots that are filled singly. Views replaced or cut from these stores are
 * unlinked from their window before their pointers are released.
 */
#include "ovControls/tabs/DockCtrl.h"

#include "ovControls/gen/CreateDockCtrl.h"
#include "ovControls/gen/CreateTabCtrl.h"
#include "ovControls/gen/CreateTableCtrl.h"
#include "ovObject/DGNode.h"
#include "ovObject/IObjectVisitor.h"
#include "ovObject/ObjectSpace.h"
#include "ovUtils/Trace.h"

namespace orvo {

namespace {

// Every cell placed in the middle of its cell, stretched where the child
// may vary, never keeping an aspect.
MJustify DockCellJustification() {
  return MJustify{EHorizJustification::Centre, EVertJustification::Centre, true, true, false};
}

void TraceView(const char* label, ptr<IView> v) {
  Tracer t;
  t << label;
  WriteAnyInterface(t, v);
  t << '\n';
}

}  // namespace

ptr<IView> MakeDockNodeView(ptr<IDockCtrlModel> m, ptr<IDockCtrlNode> node) {
  const EDockCtrlNodeType type = node.GetNodeType();
  if (type == EDockCtrlNodeType::HBox || type == EDockCtrlNodeType::VBox) {
    auto* model = new HBox_TableCtrlModel(m, node);
    RegisterGcObject(model->AsIObject());
    return CreateTableCtrl(model->AsModel());
  }
  auto* model = new TabsNode_TableCtrlModel(m, node);
  RegisterGcObject(model->AsIObject());
  return CreateTableCtrl(model->AsModel());
}

ptr<IView> CreateDockCtrl(ptr<IDockCtrlModel> m) {
  if (!m) {
    TraceNoModel("CreateDockCtrl");
    return nullptr;
  }
  const ptr<IDockCtrlNode> root = m.GetRootNode();
  if (!root) {
    Tracer t;
    t << "CreateDockCtrl : no root node\n";
    return nullptr;
  }
  return MakeDockNodeView(m, root);
}

// ---- a Tabs node's strip

void TabNode_TabCtrlModel::VisitObjects(IObjectVisitor& visitor) {
  FontMixin::VisitObjects(visitor);
  VisitPtr(visitor, m_);
  VisitPtr(visitor, node_);
}

// Runs as the recalculation of names_; other code goes through GetTabNames(), which returns the
// cached list.
xvector<xstring> TabNode_TabCtrlModel::ReadNames() {
  xvector<xstring> names;
  node_.GetTabNames(names);
  return names;
}

xstring TabNode_TabCtrlModel::GetLabelText(ssize_t i) {
  const xvector<xstring>& names = GetTabNames();
  // The bounds are checked at full width before the index is narrowed to ssize32.
  return i >= 0 && i < names.Count() ? names[static_cast<ssize32>(i)] : xstring();
}

void TabNode_TabCtrlModel::OnDestroyViewModel() {
  FontMixin::OnDestroyViewModel();
  names_.Evict();
}

// ---- an HBox or VBox node

// "HBox_TableCtrlModel::GetChildViews()": every child node's view, made
// anew at each recalculation. A view replaced while it is in a window is
// unlinked, so that its subtree ends its life cycle and lets go of what it
// listens to; evicting the node unlinks the views it holds.
class HBox_TableCtrlModel::ChildViewsNode final : public DGDepNode {
 public:
  explicit ChildViewsNode(HBox_TableCtrlModel& owner) : owner_(owner) {}

  bool Recalculate() override {
    xvector<ptr<IDockCtrlNode>> nodes;
    owner_.node_.GetChildNodes(nodes);
    const bool hbox = owner_.IsHBox();
    // The old views are set aside and stay alive until the new ones are in place. The new list
    // gets its full size before the loop, so the slot references passed below stay valid.
    std::vector<ptr<IView>> old = std::move(views);
    views.assign(static_cast<size_t>(nodes.Count()), nullptr);
    for (ssize32 i = 0; i < nodes.Count(); ++i) {
      const ptr<IView> v = MakeDockNodeView(owner_.m_, nodes[i]);
      TraceView("v = ", v);
      const ssize_t k = i;
      // The running index becomes the column in an HBox and the row in a VBox: child 2 gets cell
      // (0, 2) or cell (2, 0).
      owner_.AssignViewWithTableCellContext(views[static_cast<size_t>(i)], hbox ? 0 : k, hbox ? k : 0, v);
    }
    Unlink(old);
    return true;
  }
  // One linked view is enough to keep the whole list, since the views are evicted together; null
  // entries do not count.
  bool CanEvict() override {
    for (const ptr<IView>& v : views)
      if (v && !v.IsEvictable()) return false;
    return true;
  }
  void OnEvict() override {
    // The member list is emptied before anything is unlinked, so code that runs during the
    // unlinking finds no views here.
    std::vector<ptr<IView>> old = std::move(views);
    views.clear();
    Unlink(old);
  }
  xstring GetDescription() override { return xstring("HBox_TableCtrlModel::GetChildViews()"); }
  void VisitObjects(IObjectVisitor& visitor) override {
    VisitPtr(visitor, owner_.AsIObject());
    for (const ptr<IView>& v : views) VisitPtr(visitor, v);
  }

  std::vector<ptr<IView>> views;

 private:
  static void Unlink(const std::vector<ptr<IView>>& old) {
    for (const ptr<IView>& v : old) UnlinkViewFromItsWindow(v);
  }

  HBox_TableCtrlModel& owner_;
};

HBox_TableCtrlModel::HBox_TableCtrlModel(ptr<IDockCtrlModel> m, ptr<IDockCtrlNode> node)
    : m_(m), node_(node), childViews_(new ChildViewsNode(*this)) {}

HBox_TableCtrlModel::~HBox_TableCtrlModel() {
  // Evicting first unlinks the views while the node and the model it refers to still exist.
  childViews_->Evict();
  delete childViews_;
}

// The child views are not reported here: ChildViewsNode visits them itself, together with this
// model.
void HBox_TableCtrlModel::VisitObjects(IObjectVisitor& visitor) {
  Base::VisitObjects(visitor);
  VisitPtr(visitor, m_);
  VisitPtr(visitor, node_);
}

// The reference is to the node's own list, which the next recalculation or eviction changes, so
// callers must not hold on to it.
const std::vector<ptr<IView>>& HBox_TableCtrlModel::GetChildViews() {
  childViews_->Evaluate();
  return childViews_->views;
}

ssize_t HBox_TableCtrlModel::GetNumCols() {
  // Null views count too, so the table keeps one cell per child node: three children give 1 row by
  // 3 columns in an HBox, and none give 1 by 0.
  return IsHBox() ? static_cast<ssize_t>(GetChildViews().size()) : 1;
}

ssize_t HBox_TableCtrlModel::GetNumRows() {
  return IsHBox() ? 1 : static_cast<ssize_t>(GetChildViews().size());
}

ptr<IView> HBox_TableCtrlModel::GetCellView(ssize_t row, ssize_t col) {
  const std::vector<ptr<IView>>& views = GetChildViews();
  // Only the coordinate along the box is looked at and checked; the other one is ignored.
  const ssize_t i = IsHBox() ? col : row;
  return i >= 0 && i < static_cast<ssize_t>(views.size()) ? views[static_cast<size_t>(i)] : nullptr;
}

void HBox_TableCtrlModel::VisitChildViews(IViewVisitor& visitor) {
  // Reads the list as last computed, without Evaluate(), so that a visit does not create views.
  for (const ptr<IView>& v : childViews_->views)
    if (v) visitor.Visit(v);
}

MJustify HBox_TableCtrlModel::GetJustification(ssize_t, ssize_t) { return DockCellJustification(); }

void HBox_TableCtrlModel::OnDestroyViewModel() { childViews_->Evict(); }

// ---- a Tabs node

TabsNode_TableCtrlModel::TabsNode_TableCtrlModel(ptr<IDockCtrlModel> m, ptr<IDockCtrlNode> node)
    : m_(m), node_(node), stripModel_(new TabNode_TabCtrlModel(m, node)) {
  // The strip model is held by a raw pointer, so VisitObjects has to report it for as long as this
  // model uses it.
  RegisterGcObject(stripModel_->AsIObject());
}

void TabsNode_TableCtrlModel::VisitObjects(IObjectVisitor& visitor) {
  Base::VisitObjects(visitor);
  VisitPtr(visitor, m_);
  VisitPtr(visitor, node_);
  VisitPtr(visitor, stripModel_->AsIObject());
  VisitPtr(visitor, strip_);
  for (const ptr<IView>& v : tabViews_) VisitPtr(visitor, v);
}

ptr<IView> TabsNode_TableCtrlModel::GetCellView(ssize_t row, ssize_t col) {
  if (row != 0) return Page(row, col);
  // The strip is made at the first request for row 0 and kept; later changes of names reach it
  // through its model.
  if (!strip_) AssignViewWithTableCellContext(strip_, row, col, CreateTabCtrl(stripModel_->AsModel()));
  return strip_;
}

// The page of the selected position, asked of the application when the
// position is first shown and kept, also when the names change; none
// without names or for a selection outside them.
ptr<IView> TabsNode_TableCtrlModel::Page(ssize_t row, ssize_t col) {
  const xvector<xstring>& names = stripModel_->GetTabNames();
  const auto n = static_cast<size_t>(names.Count());
  // Pages of positions that are gone leave their window as they leave the
  // cache.
  for (size_t i = n; i < tabViews_.size(); ++i) UnlinkViewFromItsWindow(tabViews_[i]);
  // Going from 5 names to 3 drops slots 3 and 4, just unlinked above; growing adds empty slots and
  // leaves the existing pages alone.
  if (tabViews_.size() != n) tabViews_.resize(n);
  const ssize_t s = stripModel_->GetTabSelected();
  // The selection is not clamped: with 3 names, both -1 and 3 show no page.
  if (s < 0 || s >= static_cast<ssize_t>(n)) return nullptr;
  ptr<IView>& slot = tabViews_[static_cast<size_t>(s)];
  // A slot that is still null is asked for again at the next call.
  if (!slot) {
    const ptr<IView> v = m_.GetTabView(names[static_cast<ssize32>(s)]);
    TraceView("tabViews_[i] = ", v);
    AssignViewWithTableCellContext(slot, row, col, v);
  }
  return slot;
}

void TabsNode_TableCtrlModel::VisitChildViews(IViewVisitor& visitor) {
  if (strip_) visitor.Visit(strip_);
  // Pages of unselected positions are visited as well, since they stay in the cache.
  for (const ptr<IView>& v : tabViews_)
    if (v) visitor.Visit(v);
}

MJustify TabsNode_TableCtrlModel::GetJustification(ssize_t, ssize_t) { return DockCellJustification(); }

}  // namespace orvo
