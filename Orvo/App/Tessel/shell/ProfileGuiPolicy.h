// The settings policy of the profile page: the default policy, with the
// labels of the local user's record. GetProfileGuiPolicy answers the
// process's one policy, made on first use on the GUI thread, registered
// with that thread's object space as one of its collector roots, and
// remembering the installation's built-in icon as the first folder of the
// icon's file dialog.
#pragma once

#include "Tessel/activities/SettingsEditors.h"

namespace orvo {

class ProfileGuiPolicy final : public SettingsGuiPolicy<ProfileGuiPolicy> {
 public:
  static constexpr const char* kClassName = "orvo::ProfileGuiPolicy";

  // The process's policy remembers the built-in icon.
  void OnFirstUse();

  // For MUser's fields, the labels of the grid's rows: "Username", "Icon",
  // "Colour"; empty otherwise.
  xstring GetClassFieldDisplayName(const ReflectedClass& rc, int64 fieldIndex);
};

ProfileGuiPolicy* GetProfileGuiPolicy();

}  // namespace orvo
