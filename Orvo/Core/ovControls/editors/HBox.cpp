#include "ovControls/editors/HBox.h"

#include <vector>

#include "ovControls/ViewMixins.h"
#include "ovControls/containers/GivenViewCells.h"
#include "ovControls/gen/CreateTableCtrl.h"
#include "ovControls/gen/ITableCtrlModel.h"
#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/ObjectSpace.h"

namespace orvo {

namespace {

// The model of a box: one row, one column per view; 3 between the columns
// and at both ends, no margins in the cells; the first column keeps its
// width, the others share the spare width.
class HBoxViewModel final : public GivenViewCellsMixin<HBoxViewModel, CellLine::Row> {
 public:
  explicit HBoxViewModel(std::vector<ptr<IView>> views) : GivenViewCellsMixin(std::move(views)) {}

  ptr<ITableCtrlModel> AsModel() { return gen::InterfaceOf<ITableCtrlModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<HBoxViewModel, ITableCtrlModel>(this, i);
  }

  // ---- ITableCtrlModel (a column per view: GivenViewCellsMixin)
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
