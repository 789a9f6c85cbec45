/*
 * Exercises registration of reflected records and the lookups that depend on it: the namespace
 * tree, one registry per kind of record, a module's own class list, and the adapters that map a
 * class and interface pair to a function. Registered records are held by pointer and compared by
 * address, so the helpers keep records and names alive and make fresh ones for each run. The tests
 * register first and look up afterwards, except where the answer before registration is itself
 * being checked. Two tests need no registration and look only at enum record defaults or direct
 * bases.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "ovObject/InterfaceAdapters.h"
#include "ovObject/Module.h"
#include "ovObject/NsNode.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovObject/TypeByteCode.h"

namespace orvo {
namespace {

// The module is allocated once and never deleted, so it stays usable for the whole process, and
// its class list grows over repeated runs.
XTarget& TestModule() {
  static const dsTarget ds = {"Test/RegistryTest", 0, nullptr, 0, nullptr};
  static XTarget* module = new XTarget(ds);
  return *module;
}

ReflectedClass MakeClass(ConstStringZ name) {
  ReflectedClass c{};
  c.Name = name;
  return c;
}

// The registries are the process's and keep what they are given, and
// --gtest_repeat runs a test again in the same process: each run registers
// records of its own, kept as long as the process, under names of its own.
template <class T>
const T& Kept(const T& record) {
  // A deque doesn't move its elements when it grows at the end, so references handed out earlier
  // stay valid. There is one deque for each record type.
  static std::deque<T> kept;
  return kept.emplace_back(record);
}
ConstStringZ KeptName(const std::string& name) {
  // The C string points into the stored std::string, which stays where it is in the deque. A
  // vector could move short strings when it grows and leave the names dangling.
  static std::deque<std::string> kept;
  return kept.emplace_back(name).c_str();
}
// A namespace for this run of a test: "regtest1", then "regtest2".
std::string RunNamespace() {
  static int runs = 0;
  return "regtest" + std::to_string(++runs);
}

// Registers two classes with success and two with failure, then checks that the failed ones left
// no trace in the registry or the module.
TEST(Registration, NamespaceFirstThenRegistryThenModule) {
  XTarget& m = TestModule();
  const std::string ns = RunNamespace();
  const ReflectedClass& a = Kept(MakeClass(KeptName(ns + "::A")));
  // Same name as the first record but another address, so the lookup below can tell which of the
  // two was kept.
  const ReflectedClass& a2 = Kept(MakeClass(KeptName(ns + "::A")));
  const ReflectedClass& b = Kept(MakeClass(KeptName(ns + "::A::B")));
  const ReflectedClass& bad = Kept(MakeClass(KeptName(ns + ":C")));
  // The module is shared by repeated runs, so the test counts from the present size instead of
  // expecting an empty list.
  size_t before = m.GetClassRegistry().size();

  EXPECT_EQ(RegisterReflectedClassGlobally(&a, &m), NSE_OK);
  EXPECT_EQ(RegisterReflectedClassGlobally(&b, &m), NSE_OK);
  EXPECT_EQ(RegisterReflectedClassGlobally(&a2, &m), NSE_NAME_ALREADY_IN_USE);
  EXPECT_EQ(RegisterReflectedClassGlobally(&bad, &m), NSE_COLON_EXPECTED);

  EXPECT_EQ(ReflectedClassRegistry::Find((ns + "::A").c_str()), &a);
  EXPECT_EQ(ReflectedClassRegistry::Find((ns + "::A::B").c_str()), &b);
  EXPECT_EQ(ReflectedClassRegistry::Find((ns + ":C").c_str()), nullptr);
  // Four calls add two entries: the duplicate name and the single colon are refused before they
  // reach the module's list.
  ASSERT_EQ(m.GetClassRegistry().size(), before + 2);
  EXPECT_EQ(m.GetClassRegistry()[before], &a);

  NameSpaceElement e;
  // The path passes through A, which is a class and at the same time the parent of B.
  EXPECT_EQ(GetTheRootNameSpace().FindElementWithRelativePath((ns + "::A::B").c_str(), e), NSE_OK);
  EXPECT_EQ(e.AsClass(), &b);
}

TEST(Registration, KindsGoToTheirOwnRegistries) {
  const std::string ns = RunNamespace();
  // Static because the typedef record points to this code and is kept after the test returns.
  static const octet code[] = {FT_INT32};
  const ReflectedEnum& en = Kept(ReflectedEnum{KeptName(ns + "::EColour"), 0, 0, 0, nullptr, nullptr, nullptr});
  const ReflectedTypedef& td = Kept(ReflectedTypedef{KeptName(ns + "::colour_t"), code, nullptr});
  EXPECT_EQ(RegisterReflectedEnumGlobally(&en, nullptr), NSE_OK);
  EXPECT_EQ(RegisterReflectedTypedefGlobally(&td, nullptr), NSE_OK);
  EXPECT_EQ(ReflectedEnumRegistry::Find((ns + "::EColour").c_str()), &en);
  EXPECT_EQ(ReflectedClassRegistry::Find((ns + "::EColour").c_str()), nullptr);
  EXPECT_EQ(ReflectedTypedefRegistry::Find((ns + "::colour_t").c_str()), &td);
  // The tree holds both kinds under one namespace, so an element found there has to tell its kind.
  EXPECT_EQ(GetTheRootNameSpace().FindChildNameSpace(ns.c_str())->FindElement("EColour").GetType(), NST_Enum);
}

// Null arrays mean defaults: without values an entry's value is its index, so entry 2 gives 2, and
// without enables entry 1 is enabled. With the arrays present the same entries give 4 and
// disabled.
TEST(ReflectedEnumRecord, DefaultValuesAndEnables) {
  const ConstStringZ names[] = {"Red", "Green", "Blue"};
  const int32 values[] = {1, 2, 4};
  const octet enables[] = {1, 0, 1};
  const ReflectedEnum plain = {"E", 0, 0, 3, names, nullptr, nullptr};
  const ReflectedEnum full = {"E", 0, 0, 3, names, values, enables};
  EXPECT_FALSE(plain.ValuesRedefined());
  EXPECT_EQ(plain.GetValue(2), 2);
  EXPECT_TRUE(plain.GetEnable(1));
  EXPECT_TRUE(full.ValuesRedefined());
  EXPECT_EQ(full.GetValue(2), 4);
  EXPECT_FALSE(full.GetEnable(1));
  EXPECT_STREQ(full.GetString(1), "Green");
}

TEST(Registration, InheritsIObjectThroughRegisteredBases) {
  const std::string ns = RunNamespace();
  static const ConstStringZ objectBase[] = {"orvo::IObject"};
  // The record wants an array of base names, so the pointer itself is kept too and its address
  // serves as an array of one.
  const ConstStringZ* viewBase = &Kept(KeptName(ns + "::IView"));
  const ConstStringZ* unknownBase = &Kept(KeptName(ns + "::INowhere"));
  const ReflectedInterface& view =
      Kept(ReflectedInterface{*viewBase, 0, objectBase, 1, 7, nullptr, 0, nullptr, 0, nullptr});
  const ReflectedInterface& button =
      Kept(ReflectedInterface{KeptName(ns + "::IButton"), 0, viewBase, 1, 9, nullptr, 0, nullptr, 0, nullptr});
  const ReflectedInterface& loose =
      Kept(ReflectedInterface{KeptName(ns + "::ILoose"), 0, unknownBase, 1, 0, nullptr, 0, nullptr, 0, nullptr});
  EXPECT_TRUE(IObject::GetReflectedInterface().InheritsIObject());
  EXPECT_TRUE(view.InheritsIObject());     // a direct base named IObject
  EXPECT_FALSE(button.InheritsIObject());  // its base is not registered yet
  RegisterReflectedInterfaceGlobally(&view, nullptr);
  // Bases are looked up by name at the time of the call, so the same button record changes its
  // answer once its base is registered. The loose record's base is never registered, and it stays
  // false.
  EXPECT_TRUE(button.InheritsIObject());
  EXPECT_FALSE(loose.InheritsIObject());
}

TEST(Registration, ObjectPlumbingInterfaces) {
  RegisterObjectPlumbingInterfaces(nullptr);
  EXPECT_EQ(ReflectedInterfaceRegistry::Find("orvo::IObject"), &IObject::GetReflectedInterface());
  const ReflectedInterface* node = ReflectedInterfaceRegistry::Find("orvo::INsNode");
  ASSERT_EQ(node, &INsNode::GetReflectedInterface());
  EXPECT_TRUE(node->InheritsIObject());
  EXPECT_EQ(node->GetNumBaseMethods(), 7);
  EXPECT_STREQ(node->GetMethod(3).GetName(), "FindChildNsNode");
}

TEST(InterfaceAdapters, FirstAdapterWinsAndMissingPairsAreNull) {
  // The adapters are found by the records' addresses: new records each run.
  const ReflectedClass& c = Kept(MakeClass("adapters::C"));
  const ReflectedInterface& i = Kept(ReflectedInterface{"adapters::I", 0, nullptr, 0, 0, nullptr, 0, nullptr, 0, nullptr});
  // Only the addresses of the table and the object matter here; their values are never read. The
  // table is static so that a lambda without captures can name it.
  static int table;
  EXPECT_TRUE(RegisterInterfaceAdapter(&c, &i, [](void* o) { return AnyInterface{o, &table}; }));
  // The refused adapter would return a null interface, so the query below would show it if it had
  // replaced the first.
  EXPECT_FALSE(RegisterInterfaceAdapter(&c, &i, [](void*) { return AnyInterface{}; }));
  int object;
  EXPECT_EQ(QueryInterfaceViaAdapter(&c, &i, &object), (AnyInterface{&object, &table}));
  EXPECT_TRUE(QueryInterfaceViaAdapter(&c, &IObject::GetReflectedInterface(), &object).IsNull());
}

// The adapter for the outer interface looks up the inner one while its own query is still running.
// A registry that held a non-recursive lock during the adapter call would hang here. The
// registration results are ignored because a repeated run offers the same static records again.
TEST(InterfaceAdapters, AnAdapterMayQueryAdaptersItself) {
  static const ReflectedClass c = MakeClass("adapters::Outer");
  static const ReflectedInterface i = {"adapters::IOuter", 0, nullptr, 0, 0, nullptr, 0, nullptr, 0, nullptr};
  static const ReflectedInterface j = {"adapters::IInner", 0, nullptr, 0, 0, nullptr, 0, nullptr, 0, nullptr};
  static int table;
  RegisterInterfaceAdapter(&c, &j, [](void* o) { return AnyInterface{o, &table}; });
  RegisterInterfaceAdapter(&c, &i, [](void* o) { return QueryInterfaceViaAdapter(&c, &j, o); });
  int object;
  EXPECT_EQ(QueryInterfaceViaAdapter(&c, &i, &object).Table, &table);
}

}  // namespace
}  // namespace orvo
