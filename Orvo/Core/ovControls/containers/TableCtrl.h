// The table: child views laid out in rows and columns. Its model
// (ITableCtrlModel) gives the number of rows and columns, the child of each
// cell, the margins in cells and between rows and columns, specified widths
// and heights, the proportions by which spare room is shared, groups of
// columns (rows) of one width (height) and the placing of each child in its
// cell; the table works out its sizes and its grid margins, draws the
// children of the visible cells between the model's two hooks, routes keys
// and hit tests, and lets the user drag the margins the model allows.
//
//   class TableCtrl final
//       : public DragGridLinesMixin<DrawTableCtrlMixin<TransientTableCtrlStateModel_model_mixin<TableCtrl,
//             ContainerViewMixin<ViewModelMixin2<BaseViewMixin<IObjectBaseMixin<TableCtrl>>, ITableCtrlModel>,
//                                ITableCtrl>>>>
//
// Columns are described; rows are the same with heights. The sums, the
// sizes and the grid margins are thirteen nodes of the dependency graph, so
// a frame that changes nothing recomputes nothing, and drawing asks the
// model only for the children of the visible cells (found by binary search
// over the grid margins).
#pragma once

#include <array>

#include "ovControls/containers/ContainerViews.h"
#include "ovControls/containers/DragGridLines.h"
#include "ovControls/containers/GridSizeNodes.h"
#include "ovControls/containers/GridSums.h"
#include "ovControls/containers/TableCells.h"
#include "ovControls/gen/ITableCtrlModel.h"
#include "ovControls/gen/TransientTableCtrlStateModel.h"
#include "ovObject/ModelMixin.h"
#include "ovView/DrawingState.h"

namespace orvo {

// ---- the layout, as functions of the model (columns, or rows when `rows`
// is set), each asking the model afresh

namespace table_layout {

// The sum of the proportions; 1 when it is not positive or there are none.
float64 SumProportions(ptr<ITableCtrlModel> m, bool rows);
// The sum of the numCols + 1 margins.
coord_t TotalMargins(ptr<ITableCtrlModel> m, bool rows);
// The width of column i: specified, or its widest child with the cell's
// margins.
coord_t Extent(ptr<ITableCtrlModel> m, bool rows, ssize_t i);
// The widest column of i's group ring. A ring that does not come back to i
// within numCols steps (or names a column that does not exist) ends there
// and sets ringBroken.
coord_t GroupExtent(ptr<ITableCtrlModel> m, bool rows, ssize_t i, bool& ringBroken);
// The sum of every column's group width (the suggested width less the
// margins).
coord_t SumOfGroupExtents(ptr<ITableCtrlModel> m, bool rows, bool& ringBroken);
// The sum over the columns of the largest of their children's smallest
// (largest) widths with the cells' margins (the smallest or largest width
// less the margins).
coord_t SumOfWidest(ptr<ITableCtrlModel> m, bool rows, bool largest);
// The starts and ends of the margins, the spare width shared by the
// proportions.
void Margins(ptr<ITableCtrlModel> m, bool rows, coord_t spare, float64 sumProportions, std::vector<coord_t>& starts,
             std::vector<coord_t>& ends, bool& ringBroken);
// The width of column i's cells: its group width and its share of the
// spare width.
coord_t CellExtent(ptr<ITableCtrlModel> m, bool rows, ssize_t i, coord_t spare, float64 sumProportions,
                   bool& ringBroken);
}  // namespace table_layout

// The default answers of a table's model: no cell margins, margins between
// cells or specified sizes, columns (rows) of their own, no proportions,
// fixed size, no priorities, the suggested width of the columns, no drawing
// or input of its own, no draggable margins. The model keeps the table it is
// given and assigns its children with the table's contexts.
template <class Base>
class TableCtrlModelBaseMixin : public GridModelDefaultsMixin<Base> {
 public:
  using GridModelDefaultsMixin<Base>::GridModelDefaultsMixin;

  void SetView(ptr<ITableCtrl> tc) { tableCtrl_ = tc; }
  const ptr<ITableCtrl>& GetTableCtrl() const { return tableCtrl_; }

  bool OnKey(const GridMargins&, const DragGridLines&, const WindowsKeyEvent&) { return false; }
  bool OnMouseEvent(const GridMargins&, const DragGridLines&, MouseEvent&) { return false; }
  coord_t GetSuggestedWidth() { return -1; }

  void AssignViewWithTableCellContext(ptr<IView>& slot, ssize_t row, ssize_t col, ptr<IView> view) {
    orvo::AssignViewWithTableCellContext(tableCtrl_, slot, row, col, view);
  }
  void AssignViewWithTableCellRowContext(ptr<IView>& slot, ssize_t index, ptr<IView> view) {
    orvo::AssignViewWithTableCellRowContext(tableCtrl_, slot, index, view);
  }
  void AssignViewWithTableCellColContext(ptr<IView>& slot, ssize_t index, ptr<IView> view) {
    orvo::AssignViewWithTableCellColContext(tableCtrl_, slot, index, view);
  }

  void VisitObjects(IObjectVisitor& visitor) {
    Base::VisitObjects(visitor);
    VisitPtr(visitor, tableCtrl_);
  }

 private:
  ptr<ITableCtrl> tableCtrl_;
};

// The table's layout and per-cell geometry; its cells are drawn, hit
// tested and given keys as the auto table's (TableCellsMixin).
template <class BaseLevel>
class DrawTableCtrlMixin : public ModelDraggedMarginsMixin<TableCellsMixin<GridSizeNodesMixin<BaseLevel>>> {
  template <class>
  friend class GridSizeNodesMixin;

 public:
  using Base = ModelDraggedMarginsMixin<TableCellsMixin<GridSizeNodesMixin<BaseLevel>>>;
  using Base::Base;
  DrawTableCtrlMixin(const DrawTableCtrlMixin&) = delete;
  DrawTableCtrlMixin& operator=(const DrawTableCtrlMixin&) = delete;
  static constexpr const char* kSizeNodePrefix = "DrawTableCtrlMixin::";

  // ---- sizes (the suggested, smallest and largest: GridSizeNodesMixin)
  using Base::GetGridMargins;
  using Base::GetSuggestedHeight;
  using Base::GetTotalColMargins;
  using Base::GetTotalRowMargins;
  ESizeCaps GetSizeCaps() { return this->Model().GetSizeCaps(); }
  VarSizePriority GetVarWidthPriority() { return this->Model().GetVarWidthPriority(); }
  VarSizePriority GetVarHeightPriority() { return this->Model().GetVarHeightPriority(); }

  // The model's suggested width when it gives one (at least 0), else the
  // columns' (ColumnsWidth). A model whose column count follows the table's
  // width gives one: a container that sizes the table by it then gives the
  // table a width that does not wait on the table's own.
  coord_t GetSuggestedWidth() {
    const coord_t own = this->Model().GetSuggestedWidth();
    return own >= 0 ? own : ColumnsWidth();
  }
  // The width of the columns and the margins between them, of which the
  // spare width is the rest of the ambient width.
  coord_t ColumnsWidth() { return Base::GetSuggestedWidth(); }

  float64 GetSumColProportions() { return sumColProportions_.Get(); }
  float64 GetSumRowProportions() { return sumRowProportions_.Get(); }
  coord_t GetExcessWidthAvailable() { return excessWidth_.Get(); }
  coord_t GetExcessHeightAvailable() { return excessHeight_.Get(); }

  // ---- the cells
  // The rectangle of cell (row, col)'s child in the table; the inner box
  // of an empty cell; empty for a cell outside the grid.
  Box2d GetChildRect(ssize_t row, ssize_t col) {
    const GridMargins& gm = GetGridMargins();
    if (!InGrid(gm, row, col)) return Box2d{};
    return CellChildRect(gm, row, col, this->Model().GetCellView(row, col));
  }

  // A child's width reads the columns' layout alone (the rows' too only for
  // a child kept to its aspect), so that a child whose height follows its
  // width, as wrapped text's does, can ask for its width while the rows are
  // laid out from its height.
  coord_t GetActualChildWidth(ssize_t row, ssize_t col) {
    const ptr<ITableCtrlModel>& m = this->Model();
    if (row < 0 || row >= m.GetNumRows() || col < 0 || col >= m.GetNumCols()) return 0;
    const ptr<IView> child = m.GetCellView(row, col);
    const MJustify j = EffectiveJustification(m.GetJustification(row, col), child);
    if (j.PreserveAspect) {
      const Inner in = InnerCellSize(row, col);
      return ActualChildWidth(in.j, in.cw, in.ch, in.child, false);
    }
    const MMargins cm = m.GetCellMargins(row, col);
    const coord_t cellW =
        table_layout::CellExtent(m, false, col, GetExcessWidthAvailable(), GetSumColProportions(), ringBroken_);
    TraceRing();
    return ActualChildWidth(j, cellW - (cm.Left + cm.Right), 0, child, false);
  }
  coord_t GetActualChildHeight(ssize_t row, ssize_t col) {
    if (!InGrid(GetGridMargins(), row, col)) return 0;
    const Inner in = InnerCellSize(row, col);
    return ActualChildHeight(in.j, in.cw, in.ch, in.child, false);
  }

  // The child's rectangle in cell (r, c) of the layout gm: placed by the
  // cell's justification inside the cell's margins.
  Box2d CellChildRect(const GridMargins& gm, ssize_t r, ssize_t c, ptr<IView> child) {
    const MMargins m = this->Model().GetCellMargins(r, c);
    const MJustify j = EffectiveJustification(this->Model().GetJustification(r, c), child);
    const size_t ci = static_cast<size_t>(c), ri = static_cast<size_t>(r);
    return PlaceChildInBox(j, gm.colEnds[ci] + m.Left, gm.colStarts[ci + 1] - m.Right, gm.rowEnds[ri] + m.Top,
                           gm.rowStarts[ri + 1] - m.Bottom, child);
  }

  // ---- what margin dragging asks of the table beyond its model's hooks
  bool ModelMouseEvent(const GridMargins& gm, const DragGridLines& dgl, MouseEvent& e) {
    return this->Model().OnMouseEvent(gm, dgl, e);
  }

  // Every node goes, after the levels below have done.
  void OnDestroyView() {
    Base::OnDestroyView();
    for (DGBaseNode* n : Nodes()) n->Evict();
  }
  // The thirteen nodes, for tests and diagnostics.
  std::array<DGBaseNode*, 13> Nodes() {
    const std::array<DGBaseNode*, 9> sizes = this->SizeNodes();
    return {&sumColProportions_, &sumRowProportions_, &excessWidth_, &excessHeight_, sizes[0], sizes[1], sizes[2],
            sizes[3],            sizes[4],            sizes[5],      sizes[6],       sizes[7], sizes[8]};
  }

 private:
  struct Inner {
    MJustify j;
    coord_t cw, ch;
    ptr<IView> child;
  };

  static bool InGrid(const GridMargins& gm, ssize_t row, ssize_t col) {
    return 0 <= row && row < gm.NumRows() && 0 <= col && col < gm.NumCols();
  }
  Inner InnerCellSize(ssize_t r, ssize_t c) {
    const ptr<ITableCtrlModel>& m = this->Model();
    const ptr<IView> child = m.GetCellView(r, c);
    const MMargins cm = m.GetCellMargins(r, c);
    const coord_t cellW =
        table_layout::CellExtent(m, false, c, GetExcessWidthAvailable(), GetSumColProportions(), ringBroken_);
    const coord_t cellH =
        table_layout::CellExtent(m, true, r, GetExcessHeightAvailable(), GetSumRowProportions(), ringBroken_);
    TraceRing();
    return Inner{EffectiveJustification(m.GetJustification(r, c), child), cellW - (cm.Left + cm.Right),
                 cellH - (cm.Top + cm.Bottom), child};
  }
  void TraceRing() {
    if (ringBroken_) grid_sums::TraceBrokenRing("TableCtrl", ringTraced_);
  }

  // ---- the nodes' computations
  coord_t ComputeTotalMargins(bool rows) { return table_layout::TotalMargins(this->Model(), rows); }
  // The suggested width: the columns' group widths; the smallest and
  // largest: their children's, with the cells' margins.
  coord_t ComputeExtent(bool rows, ExtentMeasure what) {
    coord_t s = 0;
    if (what == ExtentMeasure::Suggested) {
      s = table_layout::SumOfGroupExtents(this->Model(), rows, ringBroken_);
      TraceRing();
    } else {
      s = table_layout::SumOfWidest(this->Model(), rows, what == ExtentMeasure::Max);
    }
    return s + (rows ? GetTotalRowMargins() : GetTotalColMargins());
  }
  coord_t ComputeExcess(bool rows) {
    return rows ? grid_sums::Excess(this->GetAmbientViewHeight(), GetSuggestedHeight())
                : grid_sums::Excess(this->GetAmbientViewWidth(), ColumnsWidth());
  }
  GridMargins ComputeGridMargins() {
    GridMargins gm;
    const ptr<ITableCtrlModel>& m = this->Model();
    // A table without rows or without columns is its first margins only,
    // one start and one end a side (where a grid layout without rows still
    // lays out its columns).
    if (m.GetNumCols() <= 0 || m.GetNumRows() <= 0) {
      gm.colStarts = {0};
      gm.colEnds = {m.GetColMargin(0)};
      gm.rowStarts = {0};
      gm.rowEnds = {m.GetRowMargin(0)};
      return gm;
    }
    table_layout::Margins(m, false, GetExcessWidthAvailable(), GetSumColProportions(), gm.colStarts, gm.colEnds,
                          ringBroken_);
    table_layout::Margins(m, true, GetExcessHeightAvailable(), GetSumRowProportions(), gm.rowStarts, gm.rowEnds,
                          ringBroken_);
    TraceRing();
    return gm;
  }

  static DrawTableCtrlMixin& Of(void* m) { return *static_cast<DrawTableCtrlMixin*>(m); }
  gen::NodeOwner Owner() {
    return {this, [](void* m) { return Of(m).Self().AsIObject(); }};
  }
  template <class T>
  using Node = gen::DGCachedMember<T>;

  bool ringBroken_ = false;
  bool ringTraced_ = false;
  Node<float64> sumColProportions_{Owner(), "DrawTableCtrlMixin::GetSumColProportions()", [](void* m) {
                                     return table_layout::SumProportions(Of(m).Model(), false);
                                   }};
  Node<float64> sumRowProportions_{Owner(), "DrawTableCtrlMixin::GetSumRowProportions()", [](void* m) {
                                     return table_layout::SumProportions(Of(m).Model(), true);
                                   }};
  Node<coord_t> excessWidth_{Owner(), "DrawTableCtrlMixin::GetExcessWidthAvailable()",
                             [](void* m) { return Of(m).ComputeExcess(false); }};
  Node<coord_t> excessHeight_{Owner(), "DrawTableCtrlMixin::GetExcessHeightAvailable()",
                              [](void* m) { return Of(m).ComputeExcess(true); }};
};

class TableCtrl final
    : public DragGridLinesMixin<DrawTableCtrlMixin<TransientTableCtrlStateModel_model_mixin<
          TableCtrl,
          ContainerViewMixin<ViewModelMixin2<BaseViewMixin<IObjectBaseMixin<TableCtrl>>, ITableCtrlModel>, ITableCtrl>>>> {
 public:
  explicit TableCtrl(ptr<ITableCtrlModel> model) : DragGridLinesMixin(model) {}
  ~TableCtrl() override { CheckDestruction(); }
};

}  // namespace orvo
