#include "ovControls/editors/HBox.h"

#include <vector>

#include "ovControls/ViewMixins.h"
#include "ovControls/containers/TableCtrl.h"
#include "ovControls/gen/CreateTableCtrl.h"
#include "ovControls/gen/ITableCtrlModel.h"
#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/ObjectSpace.h"

namespace orvo {

namespace {

// The model of a box: one row, one column per view; 3 between the columns
// and at both ends, no margins in the cells; the first column keeps its
// width, the others share the spare width.
class HBoxViewModel final : public TableCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<HBoxViewModel>>> {
  using Base = TableCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<HBoxViewModel>>>;

 public:
  explicit HBoxViewModel(std::vector<ptr<IView>> views) : views_(std::move(views)), cells_(views_.size()) {}

  ptr<ITableCtrlModel> AsModel() { return gen::InterfaceOf<ITableCtrlModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<HBoxViewModel, ITableCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& visitor) {
    Base::VisitObjects(visitor);
    for (auto& v : views_) VisitPtr(visitor, v);
    for (auto& v : cells_) VisitPtr(visitor, v);
  }

  // ---- ITableCtrlModel
  ssize_t GetNumCols() { return static_cast<ssize_t>(views_.size()); }
  ssize_t GetNumRows() { return 1; }
  void VisitChildViews(IViewVisitor& visitor) {
    for (auto& v : cells_)
      if (v) visitor.Visit(v);
  }
  ptr<IView> GetCellView(ssize_t row, ssize_t col) {
    if (row != 0 || col < 0 || col >= GetNumCols()) return {};
    ptr<IView>& cell = cells_[static_cast<size_t>(col)];
    // The first request gives the child its cell's context.
    if (!cell && views_[static_cast<size_t>(col)]) AssignViewWithTableCellContext(cell, row, col, views_[static_cast<size_t>(col)]);
    return cell;
  }
  coord_t GetColMargin(ssize_t) { return 3.0; }
  coord_t GetRowMargin(ssize_t) { return 3.0; }
  float64 GetColProportion(ssize_t col) { return col == 0 ? 0.0 : 1.0; }
  float64 GetRowProportion(ssize_t) { return 1.0; }
  MJustify GetJustification(ssize_t, ssize_t) {
    MJustify j;
    j.Horiz = EHorizJustification::Left;
    j.Vert = EVertJustification::Centre;
    j.OptionalHorizStretch = true;
    j.OptionalVertStretch = true;
    return j;
  }
  ESizeCaps GetSizeCaps() { return ESizeCaps::VariableWidthVariableHeight; }

 private:
  // The views as given, and each once it has been given its context.
  std::vector<ptr<IView>> views_;
  std::vector<ptr<IView>> cells_;
};

ptr<IView> CreateHBox(std::vector<ptr<IView>> views) {
  auto* m = new HBoxViewModel(std::move(views));
  RegisterGcObject(m->AsIObject());
  return CreateTableCtrl(m->AsModel());
}

}  // namespace

ptr<IView> CreateHBoxOf2Views(ptr<IView> view1, ptr<IView> view2) { return CreateHBox({view1, view2}); }

ptr<IView> CreateHBoxOf3Views(ptr<IView> view1, ptr<IView> view2, ptr<IView> view3) {
  return CreateHBox({view1, view2, view3});
}

}  // namespace orvo
