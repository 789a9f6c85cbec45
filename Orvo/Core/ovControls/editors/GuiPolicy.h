// The default GUI policy.
//
// - DefaultGuiPolicyMixin: every operation of IGuiPolicy. A field is enabled
//   as its hints say (Enabled); the editors are the reflected global
//   functions of the same names (ReflectedVarCtrl.cpp), called with the
//   arguments received, so the policy in force (`gp`) keeps deciding at
//   every depth; a field is hidden when the first hint list of its code
//   holds "hidden"; labels are empty (the grid shows the field's own name);
//   GetLoadFilePath hands out one remembered string per (class, field path),
//   kept for the life of the policy.
//   A settings screen's policy derives from it and replaces single
//   operations: Final's own member of the same name is the one its table
//   answers with.
// - TheDefaultGuiPolicy: the mixin alone. GetTheDefaultGuiPolicy (declared
//   in the generated header) answers the process's one instance, made on
//   first use on the GUI thread, registered with that thread's object space
//   and made one of its collector roots.
#pragma once

#include <cstdint>
#include <map>

#include "ovControls/gen/CreateBoolVarCtrl.h"
#include "ovControls/gen/CreateDropDownListOnEnumFieldOfModel.h"
#include "ovControls/gen/CreateEditBoxOnVectorField_xstring.h"
#include "ovControls/gen/CreateReflectedArrayInstanceCtrl.h"
#include "ovControls/gen/CreateReflectedClassInstanceCtrl.h"
#include "ovControls/gen/CreateReflectedVarCtrl.h"
#include "ovControls/gen/IGuiPolicy.h"
#include "ovControls/gen/IsClassFieldHidden.h"
#include "ovControls/gen/MetaDataParams.h"
#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/IObject.h"
#include "ovUtils/Path.h"

namespace orvo {

// The remembered load-file paths of a policy, by class record and field path
// (ordered by the record's address, then by the path's order).
class LoadFilePaths {
 public:
  xstring& Get(const ReflectedClass& rc, const Path& path);

 private:
  struct Key {
    const ReflectedClass* Class;
    Path FieldPath;
    friend bool operator<(const Key& a, const Key& b) noexcept {
      const auto ca = reinterpret_cast<std::uintptr_t>(a.Class), cb = reinterpret_cast<std::uintptr_t>(b.Class);
      return ca != cb ? ca < cb : a.FieldPath < b.FieldPath;
    }
  };
  std::map<Key, xstring> paths_;
};

template <class Base>
class DefaultGuiPolicyMixin : public Base {
 public:
  bool IsFieldEnabled(ptr<IGuiPolicy>, const MetaDataParams& params, ptr<IObject>, const Path&, const void*) {
    return params.Enabled;
  }
  ptr<IView> CreateBoolVarCtrl(ptr<IGuiPolicy> gp, const MetaDataParams& params, const xstring& label,
                               ptr<IObject> obj, const Path& path, bool* field) {
    return ::orvo::CreateBoolVarCtrl(gp, params, label, obj, path, field);
  }
  ptr<IView> CreateDropDownListOnEnumFieldOfModel(ptr<IGuiPolicy> gp, const MetaDataParams& params, ptr<IObject> obj,
                                                  const Path& path, const ReflectedEnum& re, int32* field) {
    return ::orvo::CreateDropDownListOnEnumFieldOfModel(gp, params, obj, path, re, field);
  }
  ptr<IView> CreateEditBoxOnVectorField_xstring(ptr<IGuiPolicy> gp, const MetaDataParams& params, ptr<IObject> obj,
                                                const Path& path, xstring* field) {
    return ::orvo::CreateEditBoxOnVectorField_xstring(gp, params, obj, path, field);
  }
  ptr<IView> CreateReflectedClassInstanceCtrl(ptr<IGuiPolicy> gp, const MetaDataParams& params, ptr<IObject> obj,
                                              const Path& path, const ReflectedClass& rc, void* data) {
    return ::orvo::CreateReflectedClassInstanceCtrl(gp, params, obj, path, rc, data);
  }
  ptr<IView> CreateReflectedArrayInstanceCtrl(ptr<IGuiPolicy> gp, const MetaDataParams& params, ptr<IObject> obj,
                                              const Path& path, const ReflectionByteCode& rbcElement,
                                              int64 numElements, void* data) {
    return ::orvo::CreateReflectedArrayInstanceCtrl(gp, params, obj, path, rbcElement, numElements, data);
  }
  ptr<IView> CreateReflectedVarCtrl(ptr<IGuiPolicy> gp, const MetaDataParams& params, ptr<IObject> obj,
                                    const Path& path, const ReflectionByteCode& rbc, void* field) {
    return ::orvo::CreateReflectedVarCtrl(gp, params, obj, path, rbc, field);
  }
  bool IsClassFieldHidden(const ReflectedClass& rc, int64 fieldIndex) {
    return ::orvo::IsClassFieldHidden(rc, fieldIndex);
  }
  xstring GetClassFieldDisplayName(const ReflectedClass&, int64) { return xstring(); }
  xstring& GetLoadFilePath(const ReflectedClass& rc, const Path& path) { return loadFilePaths_.Get(rc, path); }

 private:
  LoadFilePaths loadFilePaths_;
};

class TheDefaultGuiPolicy final : public DefaultGuiPolicyMixin<IObjectBaseMixin<TheDefaultGuiPolicy>> {
 public:
  ~TheDefaultGuiPolicy() override;
  ptr<IGuiPolicy> AsPolicy() { return gen::InterfaceOf<IGuiPolicy>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TheDefaultGuiPolicy, IGuiPolicy>(this, i);
  }
};

}  // namespace orvo
