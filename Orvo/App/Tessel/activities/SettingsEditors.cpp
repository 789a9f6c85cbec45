/*
 * Builds the property grid of an object from its reflected class, and supplies the policy that
 * labels and enables the rows of the activity vector's grid. Both policy methods compare class
 * records by address with MActivityVec's, so other classes keep the enabled state of their hints
 * and get empty labels.
 */
#include "Tessel/activities/SettingsEditors.h"

#include "Tessel/activities/ActivityVec.h"
#include "ovTessel/gen/EActivityVecLayoutType.h"
#include "ovTessel/gen/MActivityVec.h"

namespace orvo {

ptr<IView> CreateSettingsCtrlForObject(ptr<IGuiPolicy> policy, ptr<IObject> object) {
  const ReflectedClass* rc = object.GetReflectedClass();
  if (rc == nullptr) return {};
  return CreateReflectedClassInstanceCtrl(policy, MetaDataParams(), object, Path(), *rc, object.Object);
}

namespace {

constexpr const char* kActivityVecLabels[] = {
    "Type",
    "Num rows (-1 for auto)",
    "Num cols (-1 for auto)",
    "Selected item index\n(-1 for local)",
};

}  // namespace

bool ActivityVecSettingsGuiPolicy::IsFieldEnabled(ptr<IGuiPolicy>, const MetaDataParams& params, ptr<IObject> obj,
                                                  const Path&, const void* field) {
  if (obj && field != nullptr && obj.GetReflectedClass() == &GetReflectedClass_MActivityVec()) {
    MActivityVec& vec = *static_cast<MActivityVec*>(obj.Object);
    const MActivityVec_model& m = vec.GetModel();
    // Fields are told apart by their address inside this object's model. These answers bypass
    // params.Enabled: under Grid, NumRows is enabled whatever its hints say.
    if (field == &m.SelectedActivity) return IsSingleChildLayout(vec.GetLayoutType());
    if (field == &m.NumRows || field == &m.NumCols) return vec.GetLayoutType() == EActivityVecLayoutType::Grid;
  }
  return params.Enabled;
}

xstring ActivityVecSettingsGuiPolicy::GetClassFieldDisplayName(const ReflectedClass& rc, int64 fieldIndex) {
  return RowLabel(rc, fieldIndex, GetReflectedClass_MActivityVec(), kActivityVecLabels);
}

ptr<IGuiPolicy> GetActivityVecSettingsGuiPolicy() { return ActivityVecSettingsGuiPolicy::Instance()->AsPolicy(); }

}  // namespace orvo
