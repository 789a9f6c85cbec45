// The editors of reflected values. Made so far: the check box of a bool,
// and the dispatch for bool values; every other kind of value, and the
// drop-down, string box and grids, answer "no editor" (a null view), which
// callers show as nothing.
#include "ovControls/editors/ReflectedVarCtrl.h"

#include <memory>
#include <utility>

#include "ovControls/editors/EditingHints.h"
#include "ovObject/FieldNotification.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/ReflectionByteCode.h"
#include "ovObject/ThreadState.h"

namespace orvo {

void CheckBoxOnBoolFieldOfModel::VisitObjects(IObjectVisitor& v) {
  VisitPtr(v, gp_);
  VisitPtr(v, obj_);
}

bool CheckBoxOnBoolFieldOfModel::IsEnabled() { return gp_.IsFieldEnabled(gp_, params_, obj_, path_, field_); }

bool CheckBoxOnBoolFieldOfModel::GetState() {
  if (GetThreadCSpace() != nullptr) ModelFieldReadBarrier(path_, obj_);
  return *field_;
}

void CheckBoxOnBoolFieldOfModel::OnStateChanged(bool state) {
  if (params_.ReadOnly) return;
  AssignByteModelField(path_, field_, &state, obj_);
}

namespace {

// A new model registered with the thread's object space.
template <class Model, class... Args>
Model* MakeRegistered(Args&&... args) {
  auto made = std::make_unique<Model>(std::forward<Args>(args)...);
  RegisterGcObject(made->AsIObject());
  return made.release();
}

}  // namespace

ptr<IView> CreateReflectedVarCtrl(ptr<IGuiPolicy> gp, const MetaDataParams& defaultParams, ptr<IObject> obj,
                                  const Path& path, const ReflectionByteCode& rbc, void* field) {
  MetaDataParams params = defaultParams;
  ParseMetaDataParams(params, rbc);
  ReflectionByteCode type = rbc;
  type.AdvanceToUnderlyingType2();
  switch (type.ReadType()) {
    case FT_BOOL:
      return CreateBoolVarCtrl(gp, params, xstring(), obj, path, static_cast<bool*>(field));
    default:
      return {};
  }
}

ptr<IView> CreateBoolVarCtrl(ptr<IGuiPolicy> gp, const MetaDataParams& params, const xstring& label, ptr<IObject> obj,
                             const Path& path, bool* field) {
  return CreateCheckBox(MakeRegistered<CheckBoxOnBoolFieldOfModel>(gp, params, label, obj, path, field)->AsBool());
}

ptr<IView> CreateDropDownListOnEnumFieldOfModel(ptr<IGuiPolicy>, const MetaDataParams&, ptr<IObject>, const Path&,
                                                const ReflectedEnum&, int32*) {
  return {};
}

ptr<IView> CreateEditBoxOnVectorField_xstring(ptr<IGuiPolicy>, const MetaDataParams&, ptr<IObject>, const Path&,
                                              xstring*) {
  return {};
}

ptr<IView> CreateReflectedClassInstanceCtrl(ptr<IGuiPolicy>, const MetaDataParams&, ptr<IObject>, const Path&,
                                            const ReflectedClass&, void*) {
  return {};
}

ptr<IView> CreateReflectedArrayInstanceCtrl(ptr<IGuiPolicy>, const MetaDataParams&, ptr<IObject>, const Path&,
                                            const ReflectionByteCode&, int64, void*) {
  return {};
}

}  // namespace orvo
