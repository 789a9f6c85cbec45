/*
 * Builds the two-column grids for a class instance or a fixed array, one row per field or element.
 * The Create functions reject what can't be shown, then register a model holding the data's
 * address and wrap it in a grid layout. When the grid asks for a cell of column 1, the model finds
 * the row's value by byte offset, extends its path by the row's index and passes both to the
 * policy's CreateReflectedVarCtrl, which may ask for a nested grid in turn. A model's cells share
 * one path member, lengthened only while a child editor is being made.
 */
#include "ovControls/editors/PropertyGrids.h"

#include <limits>

#include "ovControls/editors/ReflectedVarCtrl.h"
#include "ovControls/gen/CreateGridLayout.h"
#include "ovControls/gen/CreateReflectedArrayInstanceCtrl.h"
#include "ovControls/gen/CreateReflectedClassInstanceCtrl.h"
#include "ovControls/gen/CreateReflectedVarCtrl.h"
#include "ovControls/gen/CreateSimpleStaticTextCtrl.h"
#include "ovControls/gen/IsClassFieldHidden.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovUtils/TextWriter.h"

namespace orvo {

namespace {

// Appends one index to a path for the time a child editor is made.
class PathStep {
 public:
  // Works on the caller's path itself, not a copy. What PushIndex returned is kept for Pop, so
  // steps on one path must end in the reverse order of their start.
  PathStep(Path& path, int64 index) : path_(path), n_(path.PushIndex(static_cast<uint32>(index))) {}
  ~PathStep() { path_.Pop(n_); }
  PathStep(const PathStep&) = delete;
  PathStep& operator=(const PathStep&) = delete;

 private:
  Path& path_;
  ssize32 n_;
};

void* Offset(void* data, int64 bytes) { return static_cast<char*>(data) + bytes; }

}  // namespace

// ---- class instances

void ReflectedClassInstanceGridLayoutModel::VisitObjects(IObjectVisitor& v) {
  VisitPtr(v, gp_);
  VisitPtr(v, obj_);
}

// With four fields, of which 1 is hidden and 3 is absent, the rows are {0, 2}. An empty list
// counts as computed too, since the optional is tested and not the vector's size.
const std::vector<ssize32>& ReflectedClassInstanceGridLayoutModel::Rows() {
  if (!rows_) {
    std::vector<ssize32> rows;
    for (ssize32 i = 0; i < rc_.GetNumModelFields(); ++i)
      if (rc_.GetModelField(i).Present() && !gp_.IsClassFieldHidden(rc_, i)) rows.push_back(i);
    rows_ = std::move(rows);
  }
  return *rows_;
}

ptr<IView> ReflectedClassInstanceGridLayoutModel::CreateView(int64 row, int64 col) {
  const std::vector<ssize32>& rows = Rows();
  if (row < 0 || row >= static_cast<int64>(rows.size()) || col < 0 || col > 1) return {};
  if (col == 0) return CreateSimpleStaticTextCtrl(GetRowLabel(row));
  const ssize32 i = rows[static_cast<size_t>(row)];
  const ReflectedModelField& field = rc_.GetModelField(i);
  // The step is the field index, not the row: with rows {0, 2}, row 1 pushes 2, so hidden fields
  // don't shift the paths of the others.
  PathStep step(path_, i);
  return gp_.CreateReflectedVarCtrl(gp_, params_, obj_, path_, GetModelFieldByteCode(rc_, field),
                                    Offset(data_, field.GetOffset()));
}

xstring ReflectedClassInstanceGridLayoutModel::GetRowLabel(int64 row) {
  const std::vector<ssize32>& rows = Rows();
  if (row < 0 || row >= static_cast<int64>(rows.size())) return xstring();
  const ssize32 i = rows[static_cast<size_t>(row)];
  xstring label = gp_.GetClassFieldDisplayName(rc_, i);
  if (label.Empty()) label = xstring(rc_.GetModelField(i).GetName());
  return label;
}

MJustify ReflectedClassInstanceGridLayoutModel::GetJustification(int64, int64 col) {
  if (col == 0) return MJustify{EHorizJustification::Stretch, EVertJustification::Stretch, false, false, false};
  return LeftCentreStretchable();
}

ptr<IView> CreateReflectedClassInstanceCtrl(ptr<IGuiPolicy> gp, const MetaDataParams& params, ptr<IObject> obj,
                                            const Path& path, const ReflectedClass& rc, void* data) {
  const ReflectedClass* shown = &rc;
  if (const ReflectedModelField* embedded = rc.GetEmbeddedModel()) {
    // A persistable wrapper: the rows of the model it embeds, whose field
    // paths need no step of their own.
    shown = ReflectedClassRegistry::Find(embedded->GetName());
    // Just one level of embedding is unwrapped; an embedded model that embeds another gives a null
    // view.
    if (shown == nullptr || shown->GetEmbeddedModel() != nullptr) return {};
    // Field offsets count from the embedded model, so data must move along with shown: a model at
    // byte 16 with a field at byte 8 puts that field at byte 24 of the wrapper.
    data = Offset(data, embedded->GetOffset());
  }
  // A class without a field table gets no grid, while one whose fields are all hidden still gets a
  // grid, with no rows.
  if (shown->ModelFields == nullptr) return {};
  // The model keeps *shown by reference, so the class descriptor must outlive it.
  auto* model = MakeRegisteredEditorModel<ReflectedClassInstanceGridLayoutModel>(gp, params, obj, path, *shown, data);
  return CreateGridLayout(model->AsModel());
}

// ---- fixed arrays

void ReflectedArrayInstanceGridLayoutModel::VisitObjects(IObjectVisitor& v) {
  VisitPtr(v, gp_);
  VisitPtr(v, obj_);
}

ptr<IView> ReflectedArrayInstanceGridLayoutModel::CreateView(int64 row, int64 col) {
  if (row < 0 || row >= numElements_ || col < 0 || col > 1) return {};
  if (col == 0) return CreateSimpleStaticTextCtrl(Int32ToXString(static_cast<int32>(row)));
  PathStep step(path_, row);
  // Elements lie elementSize_ bytes apart: with 12-byte elements, row 3 starts at byte 36. The
  // int64 row makes the product 64 bits wide.
  return gp_.CreateReflectedVarCtrl(gp_, params_, obj_, path_, element_, Offset(data_, row * elementSize_));
}

ptr<IView> CreateReflectedArrayInstanceCtrl(ptr<IGuiPolicy> gp, const MetaDataParams& params, ptr<IObject> obj,
                                            const Path& path, const ReflectionByteCode& rbcElement,
                                            int64 numElements, void* data) {
  // A count is an int32 of the element's type code; an element type without
  // a size has no elements to show.
  if (numElements < 0 || numElements > std::numeric_limits<int32>::max()) return {};
  const ssize32 elementSize = rbcElement.GetTypeSize();
  if (elementSize <= 0) return {};
  auto* model = MakeRegisteredEditorModel<ReflectedArrayInstanceGridLayoutModel>(gp, params, obj, path, rbcElement,
                                                                                  numElements, elementSize, data);
  return CreateGridLayout(model->AsModel());
}

}  // namespace orvo
