// The settings policy of the profile page: the default policy, with the
// labels of the local user's record. GetProfileGuiPolicy answers the
// process's one policy, made on first use on the GUI thread, registered
// with that thread's object space as one of its collector roots, and
// remembering the installation's built-in icon as the first folder of the
// icon's file dialog.
#pragma once

#include "ovControls/editors/GuiPolicy.h"

namespace orvo {

class ProfileGuiPolicy final : public DefaultGuiPolicyMixin<IObjectBaseMixin<ProfileGuiPolicy>> {
 public:
  ~ProfileGuiPolicy() override;

  // The class's record, registered with the application's module.
  static const ReflectedClass& Record();

  ptr<IGuiPolicy> AsPolicy() { return gen::InterfaceOf<IGuiPolicy>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<ProfileGuiPolicy, IGuiPolicy>(this, i);
  }
  const ReflectedClass* GetReflectedClass() { return &Record(); }

  // For MUser, the label of the i-th field the grid shows: "Username",
  // "Icon", "Colour"; empty otherwise.
  xstring GetClassFieldDisplayName(const ReflectedClass& rc, int64 fieldIndex);
};

ProfileGuiPolicy* GetProfileGuiPolicy();

}  // namespace orvo
