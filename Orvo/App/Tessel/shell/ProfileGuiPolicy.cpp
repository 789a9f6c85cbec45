#include "Tessel/shell/ProfileGuiPolicy.h"

#include "Tessel/world/Environment.h"
#include "ovTessel/gen/MUser.h"

namespace orvo {
namespace {

constexpr const char* kUserLabels[] = {"Username", "Icon", "Colour"};
// MUser's IconImage field, whose file dialog first opens at the built-in
// icon.
constexpr uint32 kIconImageField = 3;

}  // namespace

xstring ProfileGuiPolicy::GetClassFieldDisplayName(const ReflectedClass& rc, int64 fieldIndex) {
  return RowLabel(rc, fieldIndex, GetReflectedClass_MUser(), kUserLabels);
}

void ProfileGuiPolicy::OnFirstUse() {
  xstring& icon = GetLoadFilePath(GetReflectedClass_MUser(), Path::MakeIndex(kIconImageField));
  icon = BuiltInIconPath();
}

ProfileGuiPolicy* GetProfileGuiPolicy() { return ProfileGuiPolicy::Instance(); }

}  // namespace orvo
