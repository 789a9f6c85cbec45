#include "Tessel/shell/ProfileGuiPolicy.h"

#include <iterator>
#include <memory>

#include "Tessel/shell/Environment.h"
#include "ovObject/GeneratedInterfaceRecords.h"
#include "ovObject/ObjectSpace.h"
#include "ovTessel/ovTessel.gen.h"

namespace orvo {
namespace {

constexpr const char* kUserLabels[] = {"Username", "Icon", "Colour"};
// MUser's IconImage field, whose file dialog first opens at the built-in
// icon.
constexpr uint32 kIconImageField = 3;

ProfileGuiPolicy* gProfileGuiPolicy = nullptr;

}  // namespace

const ReflectedClass& ProfileGuiPolicy::Record() {
  static const ConstStringZ kInterfaces[] = {"orvo::IObject", "orvo::IGuiPolicy"};
  static const ReflectedClass record = [] {
    ReflectedClass c{};
    c.Flags = RcfBit(RCF_CLASS);
    c.Name = "orvo::ProfileGuiPolicy";
    c.Size = static_cast<ssize32>(sizeof(ProfileGuiPolicy));
    return gen::WithInterfaces<ProfileGuiPolicy>(c, kInterfaces, 1, 1);
  }();
  return record;
}

ProfileGuiPolicy::~ProfileGuiPolicy() {
  if (gProfileGuiPolicy == this) gProfileGuiPolicy = nullptr;
}

xstring ProfileGuiPolicy::GetClassFieldDisplayName(const ReflectedClass& rc, int64 fieldIndex) {
  if (&rc != &GetReflectedClass_MUser() || fieldIndex < 0 || fieldIndex >= int64(std::size(kUserLabels)))
    return xstring();
  return xstring(kUserLabels[fieldIndex]);
}

ProfileGuiPolicy* GetProfileGuiPolicy() {
  if (gProfileGuiPolicy == nullptr) {
    auto made = std::make_unique<ProfileGuiPolicy>();
    RegisterGcObject(made->AsIObject());
    ProfileGuiPolicy* policy = made.release();
    gProfileGuiPolicy = policy;
    AddGcRoot(policy->AsIObject());
    xstring& icon = policy->GetLoadFilePath(GetReflectedClass_MUser(), Path::MakeIndex(kIconImageField));
    icon = GetInstallFolder();
    icon += "/icons/bird-icon.png";
  }
  return gProfileGuiPolicy;
}

}  // namespace orvo
