// The grid layout: child views in rows and columns that the grid makes
// itself, cell by cell, by asking its model (IGridLayoutModel::CreateView).
// Columns are sized and placed by the table's rules (a specified width or
// the widest child, groups of one width, spare width shared by proportions,
// margins between and around the columns, each child justified in its
// cell), rows alike; the margins the model allows can be dragged.
//
//   class GridLayout final
//       : public DragGridLinesMixin<DrawGridLayoutMixin<TransientGridLayoutStateModel_model_mixin<GridLayout,
//             ViewModelMixin2<BaseViewMixin<IObjectBaseMixin<GridLayout>>, IGridLayoutModel>>>>
//
// Unlike the table, every per-column, per-row and per-cell quantity, the
// children themselves and their rectangles are nodes of the dependency
// graph, the keyed ones made on first use and kept in ordered maps (a node
// that is evicted leaves its map), so a change to one model value
// recomputes only what read it. Node names read
// "DrawGridLayoutMixin::GetChild(1,2)".
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ovControls/containers/ChildViewNodes.h"
#include "ovControls/containers/ContainerViews.h"
#include "ovControls/containers/DragGridLines.h"
#include "ovControls/containers/GridSizeNodes.h"
#include "ovControls/containers/GridSums.h"
#include "ovControls/gen/IGridLayoutModel.h"
#include "ovControls/gen/TransientGridLayoutStateModel.h"
#include "ovObject/DGValueNode.h"
#include "ovObject/ModelMixin.h"
#include "ovView/DrawingState.h"

namespace orvo {

// ---- keyed nodes

// A cached value per key of an ordered map, computed by the owner with the
// key (and the value it held before) by the rule of DGValueNode. Evicting
// the node removes it from its map. With detectChange, a recomputed value
// equal to the old one reports no change; otherwise every recomputation
// counts as a change.
template <class K, class T, bool detectChange>
class DGKeyedNode final : public DGValueNode<T, detectChange> {
 public:
  using Map = std::map<K, std::unique_ptr<DGKeyedNode>>;
  using ComputeFn = T (*)(void* mixin, const K& key, const T& old);
  DGKeyedNode(gen::NodeOwner owner, Map* map, K key, std::string description, ComputeFn compute)
      : owner_(owner), map_(map), key_(key), description_(std::move(description)), compute_(compute) {}

  // Destroys the node.
  void OnEvict() override {
    Map* map = map_;
    const K key = key_;
    map->erase(key);
  }
  xstring GetDescription() override { return xstring(description_.c_str()); }
  void VisitObjects(IObjectVisitor& visitor) override {
    VisitPtr(visitor, owner_.Object());
    if (this->HoldsValue()) gen::VisitCachedValue(visitor, this->Held());
  }

 private:
  T ComputeValue() override { return compute_(owner_.mixin, key_, this->Held()); }

  gen::NodeOwner owner_;
  Map* map_;
  K key_;
  std::string description_;
  ComputeFn compute_;
};

// The nodes of one quantity, by key, made on first use.
template <class K, class T, bool detectChange = true>
class DGKeyedNodes {
 public:
  using Node = DGKeyedNode<K, T, detectChange>;
  DGKeyedNodes(gen::NodeOwner owner, const char* name, typename Node::ComputeFn compute)
      : owner_(owner), name_(name), compute_(compute) {}
  DGKeyedNodes(const DGKeyedNodes&) = delete;
  DGKeyedNodes& operator=(const DGKeyedNodes&) = delete;

  T Get(const K& key) {
    auto it = nodes_.find(key);
    if (it == nodes_.end())
      it = nodes_.emplace(key, std::make_unique<Node>(owner_, &nodes_, key, Describe(key), compute_)).first;
    return it->second->Get();
  }
  // The node of a key, or null when it has none.
  Node* Find(const K& key) {
    auto it = nodes_.find(key);
    return it == nodes_.end() ? nullptr : it->second.get();
  }
  const typename Node::Map& Nodes() const { return nodes_; }
  // Evicts every node; those never listed are dropped.
  void EvictAll() {
    std::vector<Node*> all;
    for (auto& [k, n] : nodes_) all.push_back(n.get());
    for (Node* n : all) n->Evict();
    nodes_.clear();
  }
  void ForEach(const std::function<void(DGBaseNode&)>& f) {
    for (auto& [k, n] : nodes_) f(*n);
  }

 private:
  std::string Describe(const K& key) const { return KeyedNodeName(name_, key); }

  gen::NodeOwner owner_;
  const char* name_;
  typename Node::ComputeFn compute_;
  typename Node::Map nodes_;
};

// ---- the model's defaults

// The default answers of a grid layout's model: those every grid model
// shares. The number of rows and columns and the children are each
// model's own; the model is never given its view.
template <class Base>
class GridLayoutModelBaseMixin : public GridModelDefaultsMixin<Base> {
 public:
  using GridModelDefaultsMixin<Base>::GridModelDefaultsMixin;
};

// The children of a grid, row-major, with its dimensions.
struct GridChildren {
  ssize_t numRows = 0;
  ssize_t numCols = 0;
  std::vector<ptr<IView>> views;

  const ptr<IView>& At(ssize_t r, ssize_t c) const { return views[static_cast<size_t>(r * numCols + c)]; }
};
// The rectangles of a grid's children in the grid, row-major as its
// GridChildren; an empty cell's is its inner cell.
struct GridChildRects {
  ssize_t numRows = 0;
  ssize_t numCols = 0;
  std::vector<Box2d> rects;

  const Box2d& At(ssize_t r, ssize_t c) const { return rects[static_cast<size_t>(r * numCols + c)]; }
};

// The grid's layout, its children, drawing, hit testing and keys.
template <class BaseLevel>
class DrawGridLayoutMixin : public ModelDraggedMarginsMixin<GridSizeNodesMixin<BaseLevel>> {
  template <class>
  friend class GridSizeNodesMixin;

 public:
  using Base = ModelDraggedMarginsMixin<GridSizeNodesMixin<BaseLevel>>;
  using Base::Base;
  using Cell = std::pair<ssize_t, ssize_t>;
  DrawGridLayoutMixin(const DrawGridLayoutMixin&) = delete;
  DrawGridLayoutMixin& operator=(const DrawGridLayoutMixin&) = delete;
  static constexpr const char* kSizeNodePrefix = "DrawGridLayoutMixin::";

  // ---- sizes (the suggested, smallest and largest: GridSizeNodesMixin)
  using Base::GetGridMargins;
  using Base::GetSuggestedHeight;
  using Base::GetSuggestedWidth;
  using Base::GetTotalColMargins;
  using Base::GetTotalRowMargins;
  void SetSuggestedWidth(coord_t) {}
  void SetSuggestedHeight(coord_t) {}
  ESizeCaps GetSizeCaps() { return this->Model().GetSizeCaps(); }
  VarSizePriority GetVarWidthPriority() { return this->Model().GetVarWidthPriority(); }
  VarSizePriority GetVarHeightPriority() { return this->Model().GetVarHeightPriority(); }

  float64 GetSumColProportions() { return sumColProportions_.Get(); }
  float64 GetSumRowProportions() { return sumRowProportions_.Get(); }
  coord_t GetExcessWidthAvailable() { return excessWidth_.Get(); }
  coord_t GetExcessHeightAvailable() { return excessHeight_.Get(); }
  const GridChildren& GetChildren() { return children_.Get(); }
  const GridChildRects& GetChildrenBoundingRects() { return childRects_.Get(); }

  // ---- per column, row and cell
  ptr<IView> GetChild(ssize_t row, ssize_t col) { return child_.Get({row, col}); }
  coord_t GetActualChildWidth(ssize_t row, ssize_t col) { return actualChildWidth_.Get({row, col}); }
  coord_t GetActualChildHeight(ssize_t row, ssize_t col) { return actualChildHeight_.Get({row, col}); }
  coord_t GetSuggestedColWidthAccordingToChildren(ssize_t c) { return byChildren_[0][0].Get(c); }
  coord_t GetMinColWidthAccordingToChildren(ssize_t c) { return byChildren_[0][1].Get(c); }
  coord_t GetMaxColWidthAccordingToChildren(ssize_t c) { return byChildren_[0][2].Get(c); }
  coord_t GetSuggestedRowHeightAccordingToChildren(ssize_t r) { return byChildren_[1][0].Get(r); }
  coord_t GetMinRowHeightAccordingToChildren(ssize_t r) { return byChildren_[1][1].Get(r); }
  coord_t GetMaxRowHeightAccordingToChildren(ssize_t r) { return byChildren_[1][2].Get(r); }
  coord_t GetSuggestedColWidth(ssize_t c) { return suggestedExtent_[0].Get(c); }
  coord_t GetSuggestedRowHeight(ssize_t r) { return suggestedExtent_[1].Get(r); }
  coord_t GetSuggestedGroupColWidth(ssize_t c) { return groupExtent_[0].Get(c); }
  coord_t GetSuggestedGroupRowHeight(ssize_t r) { return groupExtent_[1].Get(r); }
  coord_t GetActualColWidth(ssize_t c) { return actualExtent_[0].Get(c); }
  coord_t GetActualRowHeight(ssize_t r) { return actualExtent_[1].Get(r); }

  // ---- the children
  // Every cell that has a GetChild node, in (row, col) order; an empty
  // cell's null pair is passed too, and visitors skip it.
  void VisitChildViews(IViewVisitor& visitor) {
    std::vector<ptr<IView>> views;
    for (const auto& [cell, node] : child_.Nodes()) views.push_back(node->Held());
    for (const ptr<IView>& v : views) visitor.Visit(v);
  }

  // ---- drawing, hits and keys
  void Draw() {
    const DragGridLines dgl = ReadDragGridLines(this->Self());
    const GridMargins gm = GetGridMargins();
    const GridChildren children = GetChildren();
    const GridChildRects rects = GetChildrenBoundingRects();
    const Box2d vis = GetContainerVisibleRect();
    this->Model().DrawBelow(gm, dgl, vis);
    const ssize_t numRows = static_cast<ssize_t>(gm.rowStarts.size()) - 1;
    const ssize_t numCols = static_cast<ssize_t>(gm.colStarts.size()) - 1;
    for (ssize_t r = 0; r < numRows && r < children.numRows; ++r) {
      const size_t ri = static_cast<size_t>(r);
      if (!(vis.y < gm.rowStarts[ri + 1] && gm.rowEnds[ri] < vis.y + vis.h)) continue;
      for (ssize_t c = 0; c < numCols && c < children.numCols; ++c) {
        const size_t ci = static_cast<size_t>(c);
        if (!(vis.x < gm.colStarts[ci + 1] && gm.colEnds[ci] < vis.x + vis.w)) continue;
        if (const ptr<IView>& child = children.At(r, c))
          DrawAtChildRect(rects.At(r, c), [&] { DrawView(child); });
      }
    }
    this->Model().DrawAbove(gm, dgl, vis);
  }

  void HitTest(IHitTestViewVisitor& visitor, const Point2d& p) {
    const GridChildren children = GetChildren();
    const GridChildRects rects = GetChildrenBoundingRects();
    for (ssize_t r = 0; r < children.numRows; ++r)
      for (ssize_t c = 0; c < children.numCols; ++c)
        if (const ptr<IView>& child = children.At(r, c)) {
          const Box2d& rect = rects.At(r, c);
          if (RectContains(rect, p)) child.HitTest(visitor, Point2d{p.x - rect.x, p.y - rect.y});
        }
    visitor.Visit(this->AsView(), p);
  }

  bool OnKey(const WindowsKeyEvent& e) {
    if (!this->IsLinked()) return false;
    const GridChildren children = GetChildren();
    for (const ptr<IView>& child : children.views)
      if (child && child.OnKey(e)) return true;
    return false;
  }
  bool HasLinkForKeys() { return this->IsLinked(); }

  // ---- what margin dragging asks of the grid beyond its model's hooks
  // An event about no margin goes neither to the model nor to the children.
  bool ModelMouseEvent(const GridMargins&, const DragGridLines&, MouseEvent&) { return false; }

  // Every node goes after the levels below have done: the transient
  // fields', the children's, the single nodes and every node of every map.
  void OnDestroyView() {
    Base::OnDestroyView();
    this->EvictModelFieldNodes();
    child_.EvictAll();
    for (DGBaseNode* n : SingleNodes()) n->Evict();
    for (auto& side : byChildren_)
      for (auto& nodes : side) nodes.EvictAll();
    for (int i = 0; i < 2; ++i) {
      suggestedExtent_[i].EvictAll();
      groupExtent_[i].EvictAll();
      actualExtent_[i].EvictAll();
    }
    actualChildWidth_.EvictAll();
    actualChildHeight_.EvictAll();
  }

  // Every node the grid has now, single ones first, for tests and
  // diagnostics.
  void ForEachNode(const std::function<void(DGBaseNode&)>& f) {
    for (DGBaseNode* n : SingleNodes()) f(*n);
    child_.ForEach(f);
    actualChildWidth_.ForEach(f);
    actualChildHeight_.ForEach(f);
    for (int i = 0; i < 2; ++i) {
      for (auto& nodes : byChildren_[i]) nodes.ForEach(f);
      suggestedExtent_[i].ForEach(f);
      groupExtent_[i].ForEach(f);
      actualExtent_[i].ForEach(f);
    }
  }

 private:
  std::vector<DGBaseNode*> SingleNodes() {
    std::vector<DGBaseNode*> nodes{&children_, &sumColProportions_, &sumRowProportions_, &excessWidth_,
                                   &excessHeight_, &childRects_};
    for (DGBaseNode* n : this->SizeNodes()) nodes.push_back(n);
    return nodes;
  }

  // ---- the model, along columns or (rows) along rows
  grid_sums::Side<ptr<IGridLayoutModel>> SideOf(bool rows) { return {this->Model(), rows}; }
  coord_t GroupExtentOf(bool rows, ssize_t i) { return groupExtent_[rows].Get(i); }

  // ---- the computations, by the table's rules over the grid's nodes
  float64 ComputeSumProportions(bool rows) { return grid_sums::SumProportions(SideOf(rows)); }
  coord_t ComputeTotalMargins(bool rows) { return grid_sums::TotalMargins(SideOf(rows)); }
  coord_t ComputeByChildren(bool rows, ssize_t i, ExtentMeasure what) {
    return grid_sums::Widest(SideOf(rows), i, what, [&](ssize_t r, ssize_t c) { return GetChild(r, c); });
  }
  coord_t ComputeSuggestedExtent(bool rows, ssize_t i) {
    return grid_sums::Extent(SideOf(rows), i, [&](ssize_t k) { return byChildren_[rows][0].Get(k); });
  }
  coord_t ComputeGroupExtent(bool rows, ssize_t i) {
    bool ringBroken = false;
    const coord_t e = grid_sums::GroupExtent(
        SideOf(rows), i, [&](ssize_t k) { return suggestedExtent_[rows].Get(k); }, ringBroken);
    if (ringBroken) grid_sums::TraceBrokenRing("GridLayout", ringTraced_);
    return e;
  }
  // The suggested width: the columns' group widths; the smallest and
  // largest: their children's, with the cells' margins.
  coord_t ComputeExtent(bool rows, ExtentMeasure what) {
    const int k = what == ExtentMeasure::Suggested ? 0 : what == ExtentMeasure::Min ? 1 : 2;
    return grid_sums::Sum(SideOf(rows).Count(),
                          [&](ssize_t i) { return k == 0 ? GroupExtentOf(rows, i) : byChildren_[rows][k].Get(i); }) +
           (rows ? GetTotalRowMargins() : GetTotalColMargins());
  }
  coord_t ComputeExcess(bool rows) {
    return rows ? grid_sums::Excess(this->GetAmbientViewHeight(), GetSuggestedHeight())
                : grid_sums::Excess(this->GetAmbientViewWidth(), GetSuggestedWidth());
  }
  coord_t ComputeActualExtent(bool rows, ssize_t i) {
    return rows ? grid_sums::CellExtent(SideOf(true), i, GroupExtentOf(true, i), GetExcessHeightAvailable(),
                                        GetSumRowProportions())
                : grid_sums::CellExtent(SideOf(false), i, GroupExtentOf(false, i), GetExcessWidthAvailable(),
                                        GetSumColProportions());
  }
  void ComputeMargins(bool rows, std::vector<coord_t>& starts, std::vector<coord_t>& ends) {
    const coord_t spare = rows ? GetExcessHeightAvailable() : GetExcessWidthAvailable();
    const float64 sum = rows ? GetSumRowProportions() : GetSumColProportions();
    grid_sums::Margins(
        SideOf(rows), spare, sum, [&](ssize_t i) { return GroupExtentOf(rows, i); }, starts, ends);
  }
  GridMargins ComputeGridMargins() {
    GridMargins gm;
    ComputeMargins(false, gm.colStarts, gm.colEnds);
    ComputeMargins(true, gm.rowStarts, gm.rowEnds);
    return gm;
  }

  // A child that has no context when its node obtains it gets this cell
  // context, which reads the grid's nodes.
  ptr<IView> ComputeChild(const Cell& cell, const ptr<IView>& old) {
    class Context final : public IViewContext {
     public:
      Context(DrawGridLayoutMixin* grid, ssize_t row, ssize_t col)
          : IViewContext(grid->AsView()), grid_(grid), row_(row), col_(col) {}
      coord_t GetAmbientWidth() override { return grid_->GetActualChildWidth(row_, col_); }
      coord_t GetAmbientHeight() override { return grid_->GetActualChildHeight(row_, col_); }
      Point2d ChildPosToParent(const Point2d& p) override { return Geometry().ChildPosToParent(p); }
      Point2d ParentPosToChild(const Point2d& p) override { return Geometry().ParentPosToChild(p); }
      Point2d ClientPosToScreen(const Point2d& p) override { return Geometry().ClientPosToScreen(p); }
      Point2d ScreenPosToClient(const Point2d& p) override { return Geometry().ScreenPosToClient(p); }
      ViewPos WindowPosToClient(const Point2d& p) override { return Geometry().WindowPosToClient(p); }

     private:
      ChildGeometry Geometry() {
        const GridChildRects& rects = grid_->GetChildrenBoundingRects();
        Box2d rect{};
        if (0 <= row_ && row_ < rects.numRows && 0 <= col_ && col_ < rects.numCols) rect = rects.At(row_, col_);
        return ChildGeometry{grid_->GetContext(), rect};
      }
      // The grid outlives the context: parentView keeps it.
      DrawGridLayoutMixin* grid_;
      ssize_t row_;
      ssize_t col_;
    };

    // The node stores what this answers.
    ptr<IView> slot = old;
    ReplaceChildView(slot, this->Model().CreateView(cell.first, cell.second),
                     [&] { return new Context(this, cell.first, cell.second); });
    return slot;
  }
  GridChildren ComputeChildren() {
    GridChildren ch;
    ch.numRows = this->Model().GetNumRows();
    ch.numCols = this->Model().GetNumCols();
    if (ch.numRows < 0) ch.numRows = 0;
    if (ch.numCols < 0) ch.numCols = 0;
    ch.views.reserve(static_cast<size_t>(ch.numRows * ch.numCols));
    for (ssize_t r = 0; r < ch.numRows; ++r)
      for (ssize_t c = 0; c < ch.numCols; ++c) ch.views.push_back(GetChild(r, c));
    return ch;
  }
  GridChildRects ComputeChildRects() {
    const GridChildren& ch = GetChildren();
    const GridMargins& gm = GetGridMargins();
    GridChildRects out;
    out.numRows = ch.numRows;
    out.numCols = ch.numCols;
    out.rects.reserve(ch.views.size());
    for (ssize_t r = 0; r < ch.numRows; ++r)
      for (ssize_t c = 0; c < ch.numCols; ++c) {
        const size_t ri = static_cast<size_t>(r), ci = static_cast<size_t>(c);
        const MMargins m = this->Model().GetCellMargins(r, c);
        const ptr<IView>& child = ch.At(r, c);
        const MJustify j = EffectiveJustification(this->Model().GetJustification(r, c), child);
        out.rects.push_back(PlaceChildInBox(j, gm.colEnds[ci] + m.Left, gm.colStarts[ci + 1] - m.Right,
                                            gm.rowEnds[ri] + m.Top, gm.rowStarts[ri + 1] - m.Bottom, child));
      }
    return out;
  }
  coord_t ComputeActualChild(bool heights, const Cell& cell) {
    const ptr<IView> child = GetChild(cell.first, cell.second);
    const MMargins m = this->Model().GetCellMargins(cell.first, cell.second);
    const MJustify j = EffectiveJustification(this->Model().GetJustification(cell.first, cell.second), child);
    // The cell's extent across is read only when the child keeps its
    // aspect: a row's height may follow the widths of its children.
    const bool both = child && j.PreserveAspect;
    const coord_t aw = !heights || both ? GetActualColWidth(cell.second) - (m.Left + m.Right) : 0;
    const coord_t ah = heights || both ? GetActualRowHeight(cell.first) - (m.Top + m.Bottom) : 0;
    if (!child) return heights ? ah : aw;
    return heights ? ActualChildHeight(j, aw, ah, child, false) : ActualChildWidth(j, aw, ah, child, false);
  }

  // ---- the nodes
  static DrawGridLayoutMixin& Of(void* m) { return *static_cast<DrawGridLayoutMixin*>(m); }
  gen::NodeOwner Owner() {
    return {this, [](void* m) { return Of(m).Self().AsIObject(); }};
  }
  template <class T>
  using Node = gen::DGCachedMember<T>;
  using PerIndex = DGKeyedNodes<ssize_t, coord_t>;
  using PerCell = DGKeyedNodes<Cell, coord_t>;

  bool ringTraced_ = false;

  DGKeyedNodes<Cell, ptr<IView>, false> child_{
      Owner(), "DrawGridLayoutMixin::GetChild",
      [](void* m, const Cell& k, const ptr<IView>& old) { return Of(m).ComputeChild(k, old); }};
  PerCell actualChildWidth_{Owner(), "DrawGridLayoutMixin::GetActualChildWidth",
                            [](void* m, const Cell& k, const coord_t&) { return Of(m).ComputeActualChild(false, k); }};
  PerCell actualChildHeight_{Owner(), "DrawGridLayoutMixin::GetActualChildHeight",
                             [](void* m, const Cell& k, const coord_t&) { return Of(m).ComputeActualChild(true, k); }};
  // [columns, rows][suggested, min, max]
  PerIndex byChildren_[2][3] = {
      {{Owner(), "DrawGridLayoutMixin::GetSuggestedColWidthAccordingToChildren",
        [](void* m, const ssize_t& i, const coord_t&) {
          return Of(m).ComputeByChildren(false, i, ExtentMeasure::Suggested);
        }},
       {Owner(), "DrawGridLayoutMixin::GetMinColWidthAccordingToChildren",
        [](void* m, const ssize_t& i, const coord_t&) { return Of(m).ComputeByChildren(false, i, ExtentMeasure::Min); }},
       {Owner(), "DrawGridLayoutMixin::GetMaxColWidthAccordingToChildren",
        [](void* m, const ssize_t& i, const coord_t&) {
          return Of(m).ComputeByChildren(false, i, ExtentMeasure::Max);
        }}},
      {{Owner(), "DrawGridLayoutMixin::GetSuggestedRowHeightAccordingToChildren",
        [](void* m, const ssize_t& i, const coord_t&) {
          return Of(m).ComputeByChildren(true, i, ExtentMeasure::Suggested);
        }},
       {Owner(), "DrawGridLayoutMixin::GetMinRowHeightAccordingToChildren",
        [](void* m, const ssize_t& i, const coord_t&) { return Of(m).ComputeByChildren(true, i, ExtentMeasure::Min); }},
       {Owner(), "DrawGridLayoutMixin::GetMaxRowHeightAccordingToChildren",
        [](void* m, const ssize_t& i, const coord_t&) { return Of(m).ComputeByChildren(true, i, ExtentMeasure::Max); }}}};
  PerIndex suggestedExtent_[2] = {
      {Owner(), "DrawGridLayoutMixin::GetSuggestedColWidth",
       [](void* m, const ssize_t& i, const coord_t&) { return Of(m).ComputeSuggestedExtent(false, i); }},
      {Owner(), "DrawGridLayoutMixin::GetSuggestedRowHeight",
       [](void* m, const ssize_t& i, const coord_t&) { return Of(m).ComputeSuggestedExtent(true, i); }}};
  PerIndex groupExtent_[2] = {
      {Owner(), "DrawGridLayoutMixin::GetSuggestedGroupColWidth",
       [](void* m, const ssize_t& i, const coord_t&) { return Of(m).ComputeGroupExtent(false, i); }},
      {Owner(), "DrawGridLayoutMixin::GetSuggestedGroupRowHeight",
       [](void* m, const ssize_t& i, const coord_t&) { return Of(m).ComputeGroupExtent(true, i); }}};
  PerIndex actualExtent_[2] = {
      {Owner(), "DrawGridLayoutMixin::GetActualColWidth",
       [](void* m, const ssize_t& i, const coord_t&) { return Of(m).ComputeActualExtent(false, i); }},
      {Owner(), "DrawGridLayoutMixin::GetActualRowHeight",
       [](void* m, const ssize_t& i, const coord_t&) { return Of(m).ComputeActualExtent(true, i); }}};

  Node<GridChildren> children_{Owner(), "DrawGridLayoutMixin::GetChildren()",
                               [](void* m) { return Of(m).ComputeChildren(); }};
  Node<float64> sumColProportions_{Owner(), "DrawGridLayoutMixin::GetSumColProportions()",
                                   [](void* m) { return Of(m).ComputeSumProportions(false); }};
  Node<float64> sumRowProportions_{Owner(), "DrawGridLayoutMixin::GetSumRowProportions()",
                                   [](void* m) { return Of(m).ComputeSumProportions(true); }};
  Node<coord_t> excessWidth_{Owner(), "DrawGridLayoutMixin::GetExcessWidthAvailable()",
                             [](void* m) { return Of(m).ComputeExcess(false); }};
  Node<coord_t> excessHeight_{Owner(), "DrawGridLayoutMixin::GetExcessHeightAvailable()",
                              [](void* m) { return Of(m).ComputeExcess(true); }};
  Node<GridChildRects> childRects_{Owner(), "DrawGridLayoutMixin::GetChildrenBoundingRects()",
                                   [](void* m) { return Of(m).ComputeChildRects(); }};
};

class GridLayout final
    : public DragGridLinesMixin<DrawGridLayoutMixin<TransientGridLayoutStateModel_model_mixin<
          GridLayout, ViewModelMixin2<BaseViewMixin<IObjectBaseMixin<GridLayout>>, IGridLayoutModel>>>> {
 public:
  explicit GridLayout(ptr<IGridLayoutModel> model) : DragGridLinesMixin(model) {}
  ~GridLayout() override { CheckDestruction(); }
};

}  // namespace orvo
