// The auto table: a grid whose column widths and row heights come from its
// children alone. A column is as wide as its widest child and a row as tall
// as its tallest; the first column (row) of the highest variable-size
// priority above 0 takes what is left of the ambient width (height), and
// without one the second row does. Each child fills its whole cell. The
// model gives the children and the margins between them; a margin next to a
// column (row) of priority 100 or more can be dragged to set the suggested
// width (height) of that column's (row's) children.
//
//   class AutoTable final
//       : public DragGridLinesMixin<DrawAutoTableMixin<TransientAutoTableStateModel_model_mixin<AutoTable,
//             ContainerViewMixin<ViewModelMixin2<BaseViewMixin<IObjectBaseMixin<AutoTable>>, IAutoTableModel>,
//                                ITableCtrl>>>>
//
// SimpleAutoTable (CreateSimpleAutoTable, CreateVBoxOf2Views) is a model over
// a fixed list of views in row-major order.
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "ovControls/containers/ContainerViews.h"
#include "ovControls/containers/DragGridLines.h"
#include "ovControls/containers/GridSizeNodes.h"
#include "ovControls/containers/GridSums.h"
#include "ovControls/containers/TableCells.h"
#include "ovControls/gen/IAutoTableModel.h"
#include "ovControls/gen/TransientAutoTableStateModel.h"
#include "ovObject/ModelMixin.h"
#include "ovView/DrawingState.h"

namespace orvo {

// The children's variable-size priorities, by which an auto table chooses
// its fill column and row and its draggable margins.
struct GridResizeCaps {
  // Per cell, row-major: (width priority, height priority); (0, 0) for an
  // empty cell.
  std::vector<std::pair<VarSizePriority, VarSizePriority>> cells;
  ssize_t numRows = 0;
  ssize_t numCols = 0;
  std::vector<VarSizePriority> colPriority;
  std::vector<VarSizePriority> rowPriority;
  VarSizePriority maxColPriority = 0;
  VarSizePriority maxRowPriority = 0;
  // The first column (row) of the largest priority when that is above 0,
  // else -1.
  ssize_t fillCol = -1;
  ssize_t fillRow = -1;
};

// The priority from which a column (row) may be resized by dragging the
// margin beside it, and the widest a drag makes a column.
inline constexpr VarSizePriority kDragResizePriority = 100;
inline constexpr coord_t kMaxDraggedColumnWidth = 1920;

namespace auto_table {

GridResizeCaps ResizeCaps(ptr<IAutoTableModel> m);
// The widest child's suggested width of column i (the tallest of row i);
// 0 for an empty column.
coord_t NaturalExtent(ptr<IAutoTableModel> m, bool rows, ssize_t i);
// Whether margin i is draggable: a margin after a column of priority 100
// or more. The totals and the grid margins ask the model with this flag.
bool MarginDragable(const GridResizeCaps& caps, bool rows, ssize_t i);
coord_t TotalMargins(ptr<IAutoTableModel> m, const GridResizeCaps& caps, bool rows);
// The sums of the columns' natural widths, or of the largest of their
// children's smallest or largest widths.
using Measure = ExtentMeasure;
coord_t SumOfColumns(ptr<IAutoTableModel> m, bool rows, Measure what);
// The laid-out width of every column: the fill column (fill >= 0) takes
// the ambient width less the margins and the other columns, never below 0.
std::vector<coord_t> EffectiveExtents(ptr<IAutoTableModel> m, bool rows, ssize_t fill, coord_t ambient,
                                      coord_t totalMargins);
// The margins' starts and ends over the laid-out widths.
void Margins(ptr<IAutoTableModel> m, const GridResizeCaps& caps, bool rows, const std::vector<coord_t>& extents,
             std::vector<coord_t>& starts, std::vector<coord_t>& ends);
ESizeCaps SizeCaps(ptr<IAutoTableModel> m);
// The column that dragging margin c resizes, -1 when the margin is not
// draggable (rows alike).
ssize_t ColumnResizedByMargin(const GridResizeCaps& caps, ssize_t c, bool fillSuppressed);
ssize_t RowResizedByMargin(const GridResizeCaps& caps, ssize_t r, bool fillSuppressed);

}  // namespace auto_table

// The default answers of an auto table's model: grab bands 3 pixels each
// side of a margin, no margins, no drawing or input of its own.
template <class Base>
class AutoTableModelBaseMixin : public Base {
 public:
  using Base::Base;

  void SetView(ptr<ITableCtrl> tc) { tableCtrl_ = tc; }
  const ptr<ITableCtrl>& GetTableCtrl() const { return tableCtrl_; }

  coord_t MaxDistToColMarginForDragHitTest() { return 3.0; }
  coord_t MaxDistToRowMarginForDragHitTest() { return 3.0; }
  coord_t GetColMargin(ssize_t, bool) { return 0; }
  coord_t GetRowMargin(ssize_t, bool) { return 0; }
  void DrawBelow(const GridMargins&, const DragGridLines&, const Box2d&) {}
  void DrawAbove(const GridMargins&, const DragGridLines&, const Box2d&) {}
  bool OnKey(const GridMargins&, const DragGridLines&, const WindowsKeyEvent&) { return false; }
  bool OnMouseEvent(const GridMargins&, const DragGridLines&, MouseEvent&) { return false; }

  void AssignViewWithTableCellContext(ptr<IView>& slot, ssize_t row, ssize_t col, ptr<IView> view) {
    orvo::AssignViewWithTableCellContext(tableCtrl_, slot, row, col, view);
  }

  void VisitObjects(IObjectVisitor& visitor) {
    Base::VisitObjects(visitor);
    VisitPtr(visitor, tableCtrl_);
  }

 private:
  ptr<ITableCtrl> tableCtrl_;
};

template <class BaseLevel>
class DrawAutoTableMixin : public TableCellsMixin<GridSizeNodesMixin<BaseLevel>> {
  template <class>
  friend class GridSizeNodesMixin;

 public:
  using Base = TableCellsMixin<GridSizeNodesMixin<BaseLevel>>;
  using Base::Base;
  DrawAutoTableMixin(const DrawAutoTableMixin&) = delete;
  DrawAutoTableMixin& operator=(const DrawAutoTableMixin&) = delete;
  static constexpr const char* kSizeNodePrefix = "DrawAutoTableMixin::";

  // ---- sizes (the suggested, smallest and largest: GridSizeNodesMixin)
  using Base::GetGridMargins;
  using Base::GetTotalColMargins;
  using Base::GetTotalRowMargins;
  ESizeCaps GetSizeCaps() { return sizeCaps_.Get(); }
  VarSizePriority GetVarWidthPriority() { return GetGridResizeCaps().maxColPriority; }
  VarSizePriority GetVarHeightPriority() { return GetGridResizeCaps().maxRowPriority; }
  const GridResizeCaps& GetGridResizeCaps() { return resizeCaps_.Get(); }

  // The fill column and row (-1: none).
  ssize_t FillCol() { return WidthFillSuppressed() ? -1 : GetGridResizeCaps().fillCol; }
  ssize_t FillRow() {
    if (HeightFillSuppressed()) return -1;
    const ssize_t f = GetGridResizeCaps().fillRow;
    return f == -1 ? 1 : f;
  }

  // ---- the cells: each child fills its cell
  Box2d GetChildRect(ssize_t row, ssize_t col) {
    const GridMargins& gm = GetGridMargins();
    if (!(0 <= row && row < gm.NumRows() && 0 <= col && col < gm.NumCols())) return Box2d{};
    return CellRect(gm, row, col);
  }
  // A child's width is its column's alone, read without the rows: a child
  // whose height follows its width (wrapped text) asks for its width while
  // the rows are being measured.
  coord_t GetActualChildWidth(ssize_t, ssize_t col) { return ExtentAt(GetColumnWidths(), col); }
  coord_t GetActualChildHeight(ssize_t row, ssize_t) { return ExtentAt(GetRowHeights(), row); }
  // The laid-out width of every column and height of every row.
  const std::vector<coord_t>& GetColumnWidths() { return columnWidths_.Get(); }
  const std::vector<coord_t>& GetRowHeights() { return rowHeights_.Get(); }

  // The child's rectangle in cell (r, c) of the layout gm: the whole cell.
  Box2d CellChildRect(const GridMargins& gm, ssize_t r, ssize_t c, const ptr<IView>&) { return CellRect(gm, r, c); }

  // ---- what margin dragging asks of the auto table
  bool ColMarginHovered(const GridMargins& gm, ssize_t c, const Point2d& p) {
    const coord_t d = this->Model().MaxDistToColMarginForDragHitTest();
    const size_t i = static_cast<size_t>(c);
    if (!(gm.colStarts[i] - d <= p.x && p.x < gm.colEnds[i] + d && gm.rowStarts.front() <= p.y &&
          p.y < gm.rowEnds.back()))
      return false;
    const ssize_t resized = auto_table::ColumnResizedByMargin(GetGridResizeCaps(), c, WidthFillSuppressed());
    if (resized == -1) return false;
    hoverResizeCol_ = resized;
    return true;
  }
  bool RowMarginHovered(const GridMargins& gm, ssize_t r, const Point2d& p) {
    const ssize_t resized = auto_table::RowResizedByMargin(GetGridResizeCaps(), r, HeightFillSuppressed());
    if (resized == -1) return false;
    const coord_t d = this->Model().MaxDistToRowMarginForDragHitTest();
    const size_t i = static_cast<size_t>(r);
    if (!(gm.colStarts.front() <= p.x && p.x < gm.colEnds.back() && gm.rowStarts[i] - d <= p.y &&
          p.y < gm.rowEnds[i] + d))
      return false;
    hoverResizeRow_ = resized;
    return true;
  }
  void BeginMarginDrag(ssize_t col, ssize_t row) {
    if (col != -1) {
      dragResizeCol_ = hoverResizeCol_;
      initialWidth_ = auto_table::NaturalExtent(this->Model(), false, dragResizeCol_);
    }
    if (row != -1) {
      dragResizeRow_ = hoverResizeRow_;
      initialHeight_ = auto_table::NaturalExtent(this->Model(), true, dragResizeRow_);
    }
  }
  void DragColMarginBy(ssize_t c, coord_t shift) {
    coord_t w = c > dragResizeCol_ ? initialWidth_ + shift : initialWidth_ - shift;
    w = w < 0 ? 0 : w > kMaxDraggedColumnWidth ? kMaxDraggedColumnWidth : w;
    const ssize_t numRows = this->Model().GetNumRows();
    for (ssize_t r = 0; r < numRows; ++r)
      if (const ptr<IView> child = this->Model().GetCellView(r, dragResizeCol_)) child.SetSuggestedWidth(w);
  }
  void DragRowMarginBy(ssize_t r, coord_t shift) {
    coord_t h = r > dragResizeRow_ ? initialHeight_ + shift : initialHeight_ - shift;
    if (h < 0) h = 0;
    const ssize_t numCols = this->Model().GetNumCols();
    for (ssize_t c = 0; c < numCols; ++c)
      if (const ptr<IView> child = this->Model().GetCellView(dragResizeRow_, c)) child.SetSuggestedHeight(h);
  }
  bool ModelMouseEvent(const GridMargins& gm, const DragGridLines& dgl, MouseEvent& e) {
    return this->Model().OnMouseEvent(gm, dgl, e);
  }

  void OnDestroyView() {
    Base::OnDestroyView();
    for (DGBaseNode* n : Nodes()) n->Evict();
  }
  // The thirteen nodes, for tests and diagnostics.
  std::array<DGBaseNode*, 13> Nodes() {
    const std::array<DGBaseNode*, 9> sizes = this->SizeNodes();
    return {&resizeCaps_, &sizeCaps_, &columnWidths_, &rowHeights_, sizes[0], sizes[1], sizes[2],
            sizes[3],     sizes[4],   sizes[5],       sizes[6],     sizes[7], sizes[8]};
  }

 private:
  bool WidthFillSuppressed() {
    IViewContext* c = this->GetContext();
    return c && c->IsWidthFillSuppressed();
  }
  bool HeightFillSuppressed() {
    IViewContext* c = this->GetContext();
    return c && c->IsHeightFillSuppressed();
  }
  static coord_t ExtentAt(const std::vector<coord_t>& extents, ssize_t i) {
    return i < 0 || static_cast<size_t>(i) >= extents.size() ? 0 : extents[static_cast<size_t>(i)];
  }
  static Box2d CellRect(const GridMargins& gm, ssize_t r, ssize_t c) {
    const size_t ri = static_cast<size_t>(r), ci = static_cast<size_t>(c);
    return Box2d{gm.colEnds[ci], gm.rowEnds[ri], gm.colStarts[ci + 1] - gm.colEnds[ci],
                 gm.rowStarts[ri + 1] - gm.rowEnds[ri]};
  }

  coord_t ComputeTotalMargins(bool rows) {
    return auto_table::TotalMargins(this->Model(), GetGridResizeCaps(), rows);
  }
  coord_t ComputeExtent(bool rows, auto_table::Measure what) {
    return auto_table::SumOfColumns(this->Model(), rows, what) + (rows ? GetTotalRowMargins() : GetTotalColMargins());
  }
  std::vector<coord_t> ComputeExtents(bool rows) {
    return rows ? auto_table::EffectiveExtents(this->Model(), true, FillRow(), this->GetAmbientViewHeight(),
                                               GetTotalRowMargins())
                : auto_table::EffectiveExtents(this->Model(), false, FillCol(), this->GetAmbientViewWidth(),
                                               GetTotalColMargins());
  }
  GridMargins ComputeGridMargins() {
    GridMargins gm;
    const ptr<IAutoTableModel>& m = this->Model();
    const GridResizeCaps& caps = GetGridResizeCaps();
    auto_table::Margins(m, caps, false, GetColumnWidths(), gm.colStarts, gm.colEnds);
    auto_table::Margins(m, caps, true, GetRowHeights(), gm.rowStarts, gm.rowEnds);
    return gm;
  }

  static DrawAutoTableMixin& Of(void* m) { return *static_cast<DrawAutoTableMixin*>(m); }
  gen::NodeOwner Owner() {
    return {this, [](void* m) { return Of(m).Self().AsIObject(); }};
  }
  template <class T>
  using Node = gen::DGCachedMember<T>;

  ssize_t hoverResizeCol_ = -1;
  ssize_t hoverResizeRow_ = -1;
  ssize_t dragResizeCol_ = -1;
  ssize_t dragResizeRow_ = -1;
  coord_t initialWidth_ = 0;
  coord_t initialHeight_ = 0;

  Node<GridResizeCaps> resizeCaps_{Owner(), "DrawAutoTableMixin::GetGridResizeCaps()",
                                   [](void* m) { return auto_table::ResizeCaps(Of(m).Model()); }};
  Node<ESizeCaps> sizeCaps_{Owner(), "DrawAutoTableMixin::GetSizeCaps()",
                            [](void* m) { return auto_table::SizeCaps(Of(m).Model()); }};
  Node<std::vector<coord_t>> columnWidths_{Owner(), "DrawAutoTableMixin::GetColumnWidths()",
                                           [](void* m) { return Of(m).ComputeExtents(false); }};
  Node<std::vector<coord_t>> rowHeights_{Owner(), "DrawAutoTableMixin::GetRowHeights()",
                                         [](void* m) { return Of(m).ComputeExtents(true); }};
};

class AutoTable final
    : public DragGridLinesMixin<DrawAutoTableMixin<TransientAutoTableStateModel_model_mixin<
          AutoTable,
          ContainerViewMixin<ViewModelMixin2<BaseViewMixin<IObjectBaseMixin<AutoTable>>, IAutoTableModel>, ITableCtrl>>>> {
 public:
  explicit AutoTable(ptr<IAutoTableModel> model) : DragGridLinesMixin(model) {}
  ~AutoTable() override { CheckDestruction(); }
};

// The model of an auto table over a fixed list of views, row-major; a view
// asked for gets its cell's context on first request.
class SimpleAutoTable final
    : public AutoTableModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<SimpleAutoTable>>> {
 public:
  SimpleAutoTable(const xvector<ptr<IView>>& children, ssize_t numRows, ssize_t numCols);

  ptr<IAutoTableModel> AsModel() { return gen::InterfaceOf<IAutoTableModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<SimpleAutoTable, IAutoTableModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& visitor);

  ssize_t GetNumCols() { return numCols_; }
  ssize_t GetNumRows() { return numRows_; }
  ptr<IView> GetCellView(ssize_t row, ssize_t col);
  // The children that were asked for (those with a context), in order.
  void VisitChildViews(IViewVisitor& visitor);

 private:
  std::vector<ptr<IView>> children_;
  ssize_t numRows_;
  ssize_t numCols_;
};

}  // namespace orvo
