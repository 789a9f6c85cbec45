// The property grids: two-column grid layouts of a label and an editor per
// row, whose editors the policy in force makes (CreateReflectedVarCtrl of
// `gp`) with the grid's hints, its object and its path extended by the
// row's field index or element index, so that hints written on a class
// field reach every field inside it and every edit is written through the
// owning model object.
//
// - ReflectedClassInstanceGridLayoutModel: one row per model field of the
//   class that is present in the current release and that the policy does
//   not hide, in declaration order; the row list is fixed on first use.
//   The label is the policy's display name, else the field's own name.
// - ReflectedArrayInstanceGridLayoutModel: one row per element of a fixed
//   array, labelled with its index.
//
// Cells are made when the grid first asks for them. GUI thread only, under
// the object-space lock of the window's event.
#pragma once

#include <optional>
#include <vector>

#include "ovControls/ViewMixins.h"
#include "ovControls/containers/GridLayout.h"
#include "ovControls/gen/IGridLayoutModel.h"
#include "ovControls/gen/IGuiPolicy.h"
#include "ovControls/gen/MetaDataParams.h"
#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/ReflectionByteCode.h"
#include "ovUtils/Path.h"

namespace orvo {

// The layout answers both grids share: two columns, margins of 3 between
// rows and columns, none inside the cells, nothing specified, no groups,
// variable size; the label column takes no excess width.
template <class Base>
class PropertyGridLayoutMixin : public GridLayoutModelBaseMixin<Base> {
 public:
  using GridLayoutModelBaseMixin<Base>::GridLayoutModelBaseMixin;
  int64 GetNumCols() { return 2; }
  coord_t GetColMargin(int64) { return 3.0; }
  coord_t GetRowMargin(int64) { return 3.0; }
  ESizeCaps GetSizeCaps() { return ESizeCaps::VariableWidthVariableHeight; }
};

// Left and centred, free to stretch either way when the cell is larger.
inline MJustify LeftCentreStretchable() {
  return MJustify{EHorizJustification::Left, EVertJustification::Centre, true, true, false};
}

class ReflectedClassInstanceGridLayoutModel final
    : public PropertyGridLayoutMixin<ViewModelBaseMixin<IObjectBaseMixin<ReflectedClassInstanceGridLayoutModel>>> {
 public:
  ReflectedClassInstanceGridLayoutModel(ptr<IGuiPolicy> gp, const MetaDataParams& params, ptr<IObject> obj,
                                        const Path& path, const ReflectedClass& rc, void* data)
      : gp_(gp), params_(params), obj_(obj), path_(path), rc_(rc), data_(data) {}

  ptr<IGridLayoutModel> AsModel() { return gen::InterfaceOf<IGridLayoutModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<ReflectedClassInstanceGridLayoutModel, IGridLayoutModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& v);

  int64 GetNumRows() { return static_cast<int64>(Rows().size()); }
  ptr<IView> CreateView(int64 row, int64 col);
  float64 GetColProportion(int64 col) { return col == 0 ? 0.0 : 1.0; }
  MJustify GetJustification(int64 row, int64 col);
  VarSizePriority GetVarWidthPriority() { return 50; }
  VarSizePriority GetVarHeightPriority() { return 50; }

  // The model-field indices of the rows.
  const std::vector<ssize32>& Rows();
  // The label of a row: the policy's display name of its field, else the
  // field's own name.
  xstring GetRowLabel(int64 row);

 private:
  ptr<IGuiPolicy> gp_;
  MetaDataParams params_;
  ptr<IObject> obj_;
  Path path_;
  const ReflectedClass& rc_;
  void* data_;
  std::optional<std::vector<ssize32>> rows_;
};

class ReflectedArrayInstanceGridLayoutModel final
    : public PropertyGridLayoutMixin<ViewModelBaseMixin<IObjectBaseMixin<ReflectedArrayInstanceGridLayoutModel>>> {
 public:
  // elementSize: the byte size of the element's underlying type.
  ReflectedArrayInstanceGridLayoutModel(ptr<IGuiPolicy> gp, const MetaDataParams& params, ptr<IObject> obj,
                                        const Path& path, const ReflectionByteCode& rbcElement, int64 numElements,
                                        ssize32 elementSize, void* data)
      : gp_(gp),
        params_(params),
        obj_(obj),
        path_(path),
        element_(rbcElement),
        numElements_(numElements),
        elementSize_(elementSize),
        data_(data) {}

  ptr<IGridLayoutModel> AsModel() { return gen::InterfaceOf<IGridLayoutModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<ReflectedArrayInstanceGridLayoutModel, IGridLayoutModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& v);

  int64 GetNumRows() { return numElements_; }
  ptr<IView> CreateView(int64 row, int64 col);
  MJustify GetJustification(int64, int64) { return LeftCentreStretchable(); }

 private:
  ptr<IGuiPolicy> gp_;
  MetaDataParams params_;
  ptr<IObject> obj_;
  Path path_;
  ReflectionByteCode element_;
  int64 numElements_;
  ssize32 elementSize_;
  void* data_;
};

}  // namespace orvo
