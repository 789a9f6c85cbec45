// The GUI policy interface: its record, and a policy answering through the
// generated table, its reference result being the policy's own storage.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ovControls/OvControlsModule.h"
#include "ovControls/editors/EditingHints.h"
#include "ovControls/editors/GuiPolicy.h"
#include "ovControls/gen/GetTheDefaultGuiPolicy.h"
#include "ovControls/gen/IGuiPolicy.h"
#include "ovControls/gen/IsClassFieldHidden.h"
#include "ovControls/gen/MetaDataParams.h"
#include "ovControls/tests/PolicyFields.gen.h"
#include "ovControls/tests/ControlTestModels.h"
#include "ovModel/gen/MMargins.h"
#include "ovObject/CSpace.h"
#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/ReflectionByteCode.h"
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

  // The policy given as an argument is recorded, not this one: the two differ when one policy is
  // asked on behalf of another.
  bool IsFieldEnabled(ptr<IGuiPolicy> gp, const MetaDataParams& params, ptr<IObject>, const Path& path, const void*) {
    askedWith.push_back(gp.Object);
    // Both conditions must hold: the hints leave the field enabled, and its path is not listed.
    // The path's bytes serve as the key.
    return params.Enabled && !disabled.count(std::string(path.begin(), path.end()));
  }
  bool IsClassFieldHidden(const ReflectedClass&, int64 fieldIndex) { return fieldIndex == 0; }
  xstring GetClassFieldDisplayName(const ReflectedClass& rc, int64 fieldIndex) {
    return xstring(rc.GetModelField(static_cast<ssize32>(fieldIndex)).GetName());
  }
  xstring& GetLoadFilePath(const ReflectedClass& rc, const Path& path) {
    // The first request for a key inserts an empty path. Elements of a std::map stay where they
    // are when others are added, so the reference handed out remains good.
    return loadPaths[{rc.GetName(), std::string(path.begin(), path.end())}];
  }

  // Only the presence of a key counts; the number stored with it is not read.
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
  // Methods are read by slot index, so moving, adding or removing an operation changes the list
  // compared below.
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
  // The switch is declared after the space it points to, so it is destroyed first.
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
  // One entry, holding the outer policy although the call was made on the inner one.
  EXPECT_EQ(inner->askedWith, std::vector<void*>{outer});
  params.Enabled = false;
  // The path is not listed, so it is the cleared Enabled that gives the refusal.
  EXPECT_FALSE(p.IsFieldEnabled(outer->AsPolicy(), params, {}, left, nullptr));

  const ReflectedClass& margins = GetReflectedClass_MMargins();
  EXPECT_TRUE(p.IsClassFieldHidden(margins, 0));
  EXPECT_EQ(p.GetClassFieldDisplayName(margins, 1), xstring("Top"));

  xstring& stored = p.GetLoadFilePath(margins, left);
  EXPECT_TRUE(stored.Empty());
  // Writing through the reference is the whole update: the next call must hand back the same
  // string at the same address, while another path still starts empty.
  stored = xstring("/pictures/a.png");
  EXPECT_EQ(p.GetLoadFilePath(margins, left), xstring("/pictures/a.png"));
  EXPECT_EQ(&p.GetLoadFilePath(margins, left), &stored);
  EXPECT_TRUE(p.GetLoadFilePath(margins, top).Empty());
}


// The default policy over the fields of PolicyFields, on a space of its own.
class DefaultGuiPolicyTest : public ::testing::Test {
 protected:
  DefaultGuiPolicyTest() { RegisterOvControlsModule(); }

  static const ReflectedClass& Fields() { return policytest::GetReflectedClass_PolicyFields(); }
  // Parses a field's hints from its byte code over freshly made params, so hints of one field
  // cannot carry over to the next.
  static MetaDataParams ParamsOf(ssize32 fieldIndex) {
    MetaDataParams params;
    ParseMetaDataParams(params, GetModelFieldByteCode(Fields(), Fields().GetModelField(fieldIndex)));
    return params;
  }

  // The space must stay above the switch: members are initialised in the order declared, and
  // current_ takes its address.
  CSpace space_;
  CSpaceSwitch current_{&space_};
};

TEST_F(DefaultGuiPolicyTest, HidesAFieldWhoseFirstHintListHoldsHidden) {
  const ptr<IGuiPolicy> gp = GetTheDefaultGuiPolicy();
  // Fields 0 to 5 exist. An index on either side, -1 or 6, has to answer false and not fail.
  const struct {
    int64 field;
    bool hidden;
  } cases[] = {
      {0, false},  // no hints
      {1, true},   // [hidden]
      {2, true},   // among other items
      {3, true},   // with an argument, which is not read
      {4, false},  // only in the second list
      {5, false},  // other items only
      {-1, false},
      {6, false},  // past the last field
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    // The free function and the policy must agree on every case.
    EXPECT_EQ(IsClassFieldHidden(Fields(), c.field), c.hidden);
    EXPECT_EQ(gp.IsClassFieldHidden(Fields(), c.field), c.hidden);
  }
}

TEST_F(DefaultGuiPolicyTest, EnablesAsTheHintsSayAndLabelsNothing) {
  const ptr<IGuiPolicy> gp = GetTheDefaultGuiPolicy();
  int32 value = 0;
  EXPECT_TRUE(gp.IsFieldEnabled(gp, ParamsOf(0), {}, Path::MakeIndex0(), &value));
  // Field 5 is not hidden, yet its hints disable it, so the two answers are independent.
  EXPECT_FALSE(gp.IsFieldEnabled(gp, ParamsOf(5), {}, Path::MakeIndex(5), &value));
  // Unlike ListPolicy, which gives the field's own name, the default policy leaves every label
  // empty.
  for (ssize32 i = 0; i < Fields().GetNumModelFields(); ++i) EXPECT_TRUE(gp.GetClassFieldDisplayName(Fields(), i).Empty());
}

TEST_F(DefaultGuiPolicyTest, IsOneObjectThatOutlivesACollection) {
  const ptr<IGuiPolicy> first = GetTheDefaultGuiPolicy();
  ASSERT_TRUE(first);
  xstring& remembered = first.GetLoadFilePath(Fields(), Path::MakeIndex0());
  // The stored path is a second proof next to the pointer: a new object that happened to get the
  // same address would have lost it.
  remembered = xstring("/pictures/kept.png");
  space_.SynchronousGc();
  const ptr<IGuiPolicy> second = GetTheDefaultGuiPolicy();
  EXPECT_EQ(second.Object, first.Object);
  EXPECT_EQ(second.GetLoadFilePath(Fields(), Path::MakeIndex0()), xstring("/pictures/kept.png"));
}

TEST_F(DefaultGuiPolicyTest, RemembersOneLoadPathPerClassAndFieldPath) {
  const ptr<IGuiPolicy> gp = GetTheDefaultGuiPolicy();
  // Both paths begin with index 0, so they are told apart only if the whole path is part of the
  // key.
  const Path first = Path::MakeIndex0(), nested = Path::MakeIndices({0, 2});
  xstring& a = gp.GetLoadFilePath(Fields(), first);
  EXPECT_TRUE(a.Empty());
  a = xstring("/a");
  EXPECT_EQ(&gp.GetLoadFilePath(Fields(), first), &a);
  xstring& b = gp.GetLoadFilePath(Fields(), nested);
  // The same path under another class must give another string, so a key made of the path alone
  // would fail here.
  xstring& c = gp.GetLoadFilePath(GetReflectedClass_MMargins(), first);
  EXPECT_NE(&b, &a);
  EXPECT_NE(&c, &a);
  EXPECT_NE(&c, &b);
  EXPECT_TRUE(b.Empty());
  EXPECT_TRUE(c.Empty());
}

}  // namespace gui_policy_test
}  // namespace orvo::test
