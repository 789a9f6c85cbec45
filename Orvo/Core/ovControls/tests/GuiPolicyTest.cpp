// The GUI policy interface: its record, and a policy answering through the
// generated table, its reference result being the policy's own storage.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ovControls/OvControlsModule.h"
#include "ovControls/tests/ControlTestModels.h"
#include "ovControls/ovControls.gen.h"
#include "ovModel/ovModel.gen.h"
#include "ovObject/CSpace.h"
#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovObject/ThreadState.h"
#include "ovUtils/Path.h"

namespace orvo::test {
namespace gui_policy_test {

// A policy that shows every field enabled unless its path is listed, makes
// no editors, and keeps a load path per class and field path.
class ListPolicy final : public NoEditorsGuiPolicyMixin<IObjectBaseMixin<ListPolicy>> {
 public:
  ptr<IGuiPolicy> AsPolicy() { return gen::InterfaceOf<IGuiPolicy>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) { return gen::QueryInterface<ListPolicy, IGuiPolicy>(this, i); }

  bool IsFieldEnabled(ptr<IGuiPolicy> gp, const MetaDataParams& params, ptr<IObject>, const Path& path, const void*) {
    askedWith.push_back(gp.Object);
    return params.Enabled && !disabled.count(std::string(path.begin(), path.end()));
  }
  bool IsClassFieldHidden(const ReflectedClass&, int64 fieldIndex) { return fieldIndex == 0; }
  xstring GetClassFieldDisplayName(const ReflectedClass& rc, int64 fieldIndex) {
    return xstring(rc.GetModelField(static_cast<ssize32>(fieldIndex)).GetName());
  }
  xstring& GetLoadFilePath(const ReflectedClass& rc, const Path& path) {
    return loadPaths[{rc.GetName(), std::string(path.begin(), path.end())}];
  }

  std::map<std::string, int> disabled;
  std::vector<void*> askedWith;
  std::map<std::pair<std::string, std::string>, xstring> loadPaths;
};

TEST(GuiPolicy, TheInterfacesOperationsInSlotOrder) {
  RegisterOvControlsModule();
  const ReflectedInterface* gp = ReflectedInterfaceRegistry::Find("orvo::IGuiPolicy");
  ASSERT_NE(gp, nullptr);
  ASSERT_EQ(gp->GetNumBaseInterfaces(), 1);
  EXPECT_STREQ(gp->GetBaseInterfaceName(0), "orvo::IObject");
  std::vector<std::string> names;
  for (ssize32 i = 0; i < gp->GetNumMethods(); ++i) names.emplace_back(gp->GetMethod(i).GetName());
  EXPECT_EQ(names, (std::vector<std::string>{"IsFieldEnabled", "CreateBoolVarCtrl",
                                             "CreateDropDownListOnEnumFieldOfModel",
                                             "CreateEditBoxOnVectorField_xstring", "CreateReflectedClassInstanceCtrl",
                                             "CreateReflectedArrayInstanceCtrl", "CreateReflectedVarCtrl",
                                             "IsClassFieldHidden", "GetClassFieldDisplayName", "GetLoadFilePath"}));
}

TEST(GuiPolicy, AnswersThroughTheInterfaceAndKeepsTheLoadPathItHandsOut) {
  RegisterOvControlsModule();
  CSpace space;
  CSpaceSwitch current(&space);
  auto* outer = new ListPolicy;
  auto* inner = new ListPolicy;
  RegisterGcObject(outer->AsIObject());
  RegisterGcObject(inner->AsIObject());
  const Path left = Path::MakeIndex0(), top = Path::MakeIndex1();
  outer->disabled[std::string(top.begin(), top.end())] = 1;

  // An inner policy asked with the outer one passes the outer one on.
  const ptr<IGuiPolicy> p = inner->AsPolicy();
  MetaDataParams params;
  EXPECT_TRUE(p.IsFieldEnabled(outer->AsPolicy(), params, {}, left, nullptr));
  EXPECT_EQ(inner->askedWith, std::vector<void*>{outer});
  params.Enabled = false;
  EXPECT_FALSE(p.IsFieldEnabled(outer->AsPolicy(), params, {}, left, nullptr));

  const ReflectedClass& margins = GetReflectedClass_MMargins();
  EXPECT_TRUE(p.IsClassFieldHidden(margins, 0));
  EXPECT_EQ(p.GetClassFieldDisplayName(margins, 1), xstring("Top"));

  xstring& stored = p.GetLoadFilePath(margins, left);
  EXPECT_TRUE(stored.Empty());
  stored = xstring("/pictures/a.png");
  EXPECT_EQ(p.GetLoadFilePath(margins, left), xstring("/pictures/a.png"));
  EXPECT_EQ(&p.GetLoadFilePath(margins, left), &stored);
  EXPECT_TRUE(p.GetLoadFilePath(margins, top).Empty());
}

}  // namespace gui_policy_test
}  // namespace orvo::test
