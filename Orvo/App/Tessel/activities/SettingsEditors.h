// The settings editors of activities and decorators: every settings screen
// is the toolkit's property grid over one reflected object; what differs
// between screens is the policy that labels, hides and greys out its rows.
//
// - CreateSettingsCtrlForObject: the grid of an object's fields under a
//   policy, with the editing hints at their defaults. Edits are the
//   object's recorded field writes, replicated and redrawn like any other.
// - SettingsGuiPolicy<Final>: the base of the application's policies: the
//   default policy, whose operations Final replaces one by one (Final's own
//   member of the same name is the one its table answers with), the class
//   record (interfaces IObject and IGuiPolicy, named Final::kClassName, its
//   create function making a fresh policy) and the process's one instance
//   (Instance()): made on first use on the GUI thread, registered with that
//   thread's object space as one of its collector roots. A Final with a
//   member OnFirstUse() has it called on that instance only.
//   Screens label their fields by the rows the grid shows (RowLabel): the
//   grid asks for the label of a field by its index among the class's model
//   fields, and a hidden or dropped field takes no row.
// - ActivityVecSettingsGuiPolicy: the activity vector's policy.
#pragma once

#include <cstddef>
#include <memory>

#include "ovControls/editors/GuiPolicy.h"
#include "ovObject/GeneratedInterfaceRecords.h"
#include "ovObject/ObjectSpace.h"

namespace orvo {

ptr<IView> CreateSettingsCtrlForObject(ptr<IGuiPolicy> policy, ptr<IObject> object);

template <class Final>
class SettingsGuiPolicy : public DefaultGuiPolicyMixin<IObjectBaseMixin<Final>> {
 public:
  ~SettingsGuiPolicy() override {
    if (instance_ == this) instance_ = nullptr;
  }

  static const ReflectedClass& Record() {
    static const ConstStringZ kInterfaces[] = {"orvo::IObject", "orvo::IGuiPolicy"};
    static const ReflectedClass record = [] {
      ReflectedClass c{};
      c.Flags = RcfBit(RCF_CLASS);
      c.Name = Final::kClassName;
      c.Size = static_cast<ssize32>(sizeof(Final));
      return gen::WithInterfaces<Final>(c, kInterfaces, 1, 1);
    }();
    return record;
  }

  // The process's one policy; made again only after the object space that
  // owned it destroyed it.
  static Final* Instance() {
    if (instance_ == nullptr) {
      auto made = std::make_unique<Final>();
      RegisterGcObject(made->AsIObject());
      Final* policy = made.release();
      instance_ = policy;
      AddGcRoot(policy->AsIObject());
      if constexpr (requires(Final& f) { f.OnFirstUse(); }) policy->OnFirstUse();
    }
    return static_cast<Final*>(instance_);
  }

  ptr<IGuiPolicy> AsPolicy() { return gen::InterfaceOf<IGuiPolicy>(static_cast<Final*>(this)); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<Final, IGuiPolicy>(static_cast<Final*>(this), i);
  }
  const ReflectedClass* GetReflectedClass() { return &Record(); }

  // The row the grid gives model field `field` of rc: its place among the
  // fields present in the current release that this policy does not hide,
  // in declaration order; -1 when it gets none.
  int64 ShownRowOf(const ReflectedClass& rc, int64 field) {
    auto shown = [&](ssize32 i) {
      return rc.GetModelField(i).Present() && !static_cast<Final*>(this)->IsClassFieldHidden(rc, i);
    };
    if (field < 0 || field >= rc.GetNumModelFields() || !shown(static_cast<ssize32>(field))) return -1;
    int64 row = 0;
    for (ssize32 i = 0; i < field; ++i) row += shown(i) ? 1 : 0;
    return row;
  }
  // The label of model field `field` of rc from a table of labels by row
  // of class `labelled`: empty for another class, a field without a row or
  // a row past the table.
  template <std::size_t N>
  xstring RowLabel(const ReflectedClass& rc, int64 field, const ReflectedClass& labelled,
                   const char* const (&labels)[N]) {
    if (&rc != &labelled) return xstring();
    const int64 row = ShownRowOf(rc, field);
    return row < 0 || row >= static_cast<int64>(N) ? xstring() : xstring(labels[row]);
  }

 private:
  static inline SettingsGuiPolicy* instance_ = nullptr;
};

// The activity vector's settings policy:
// - IsFieldEnabled: of an MActivityVec, SelectedActivity is enabled only
//   under a single-child layout, NumRows and NumCols only under Grid (the
//   layout read through its getter, so the editors follow it at once); any
//   other field as its hints say.
// - GetClassFieldDisplayName: for MActivityVec's fields, the labels of the
//   grid's four rows: "Type", "Num rows (-1 for auto)", "Num cols (-1 for
//   auto)", "Selected item index\n(-1 for local)"; empty otherwise.
class ActivityVecSettingsGuiPolicy final : public SettingsGuiPolicy<ActivityVecSettingsGuiPolicy> {
 public:
  static constexpr const char* kClassName = "orvo::ActivityVecSettingsGuiPolicy";

  bool IsFieldEnabled(ptr<IGuiPolicy> gp, const MetaDataParams& params, ptr<IObject> obj, const Path& path,
                      const void* field);
  xstring GetClassFieldDisplayName(const ReflectedClass& rc, int64 fieldIndex);
};

ptr<IGuiPolicy> GetActivityVecSettingsGuiPolicy();


}  // namespace orvo
