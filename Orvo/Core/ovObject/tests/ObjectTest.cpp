/*
 * Checks the plumbing that IObjectBaseMixin gives a class: the object and table pair, interface
 * queries, system state, destruction and the written form. Further tests create objects through a
 * ReflectedClass and see them registered with the thread's current CSpace.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "ovObject/CSpace.h"
#include "ovObject/IObject.h"
#include "ovObject/Reflection.h"
#include "ovObject/ThreadState.h"
#include "ovUtils/TextWriter.h"

namespace orvo {
namespace {

// A record that no class here implements, for queries that must come back null.
const ReflectedInterface kOther = {"test::IOther", 0, nullptr, 0, 0, nullptr, 0, nullptr, 0, nullptr};

int gDestroyed = 0;

class Plain : public IObjectBaseMixin<Plain> {
 public:
  ~Plain() override { ++gDestroyed; }
};

class Custom : public IObjectBaseMixin<Custom> {
 public:
  int gcCalls = 0;
  void OnGarbageCollect() { ++gcCalls; }
};

TEST(ObjectPlumbing, MixinAnswersIObjectAndNothingElse) {
  Plain* p = new Plain;
  ptr<IObject> o = p->AsIObject();
  EXPECT_EQ(o.Object, static_cast<void*>(p));
  EXPECT_EQ(o.Table, &Plain::kIObjectTable);

  AnyInterface asked = o.QueryInterface(IObject::GetReflectedInterface());
  EXPECT_EQ(asked, AnyInterface(o));
  EXPECT_EQ(o.BindInterface(IObject::GetReflectedInterface()), AnyInterface(o));
  EXPECT_TRUE(o.QueryInterface(kOther).IsNull());
  EXPECT_EQ(o.QueryInterface(kOther).Table, nullptr);

  EXPECT_EQ(o.GetReflectedClass(), nullptr);
  ObjSysState* s = o.GetSysState();
  EXPECT_EQ(s->Space, nullptr);
  EXPECT_EQ(s->ObjectId, 0);
  // Written through the interface and read through the object, which shows that both reach one and
  // the same state.
  s->ObjectId = 7;
  EXPECT_EQ(p->GetSysState()->ObjectId, 7);

  gDestroyed = 0;
  // Ends the life of the object made with new above; neither p nor o may be used afterwards.
  o.Destroy();
  EXPECT_EQ(gDestroyed, 1);
}

TEST(ObjectPlumbing, TableCallsTheFinalClassesOperations) {
  // The mixin takes Custom as its type argument, so its table can reach Custom's own
  // OnGarbageCollect; the counter shows that both calls arrived there.
  Custom c;
  ptr<IObject> o = c.AsIObject();
  o.OnGarbageCollect();
  o.OnGarbageCollect();
  EXPECT_EQ(c.gcCalls, 2);
  EXPECT_EQ(o.Query<IObject>(), o);
}

// The id belongs to one object and not to its value, so a copy starts again at 0 instead of
// claiming the 5 of its source.
TEST(ObjectPlumbing, CopyGetsAFreshSystemState) {
  Custom a;
  a.GetSysState()->ObjectId = 5;
  Custom b(a);
  EXPECT_EQ(b.GetSysState()->ObjectId, 0);
}

class Made : public IObjectBaseMixin<Made> {};
AnyInterface MakeMade() { return (new Made)->AsIObject(); }

TEST(ReflectedClassCreate, RegistersWithTheThreadsSpace) {
  CSpace space;
  // Makes the local space the thread's current one. Declared after it, the switch is undone before
  // the space is destroyed.
  CSpaceSwitch use(&space);
  ReflectedClass withCreate{};
  withCreate.Name = "createtest::Made";
  withCreate.CreateFn = &MakeMade;
  // Value-initialised, so CreateFn is null; Create then returns a null interface and registers
  // nothing.
  ReflectedClass without{};
  without.Name = "createtest::Abstract";

  EXPECT_TRUE(without.Create().IsNull());
  EXPECT_EQ(space.GetNumObjects(), 0);

  ASSERT_TRUE(withCreate.CanCreate());
  AnyInterface made = withCreate.Create();
  ASSERT_FALSE(made.IsNull());
  EXPECT_EQ(AsIObject(made).GetSysState()->Space, &space);
  EXPECT_EQ(space.GetNumObjects(), 1);
}

// A reflected class to name an object by.
class Named : public IObjectBaseMixin<Named> {
 public:
  const ReflectedClass* GetReflectedClass() {
    // Built on the first call and kept, so each call returns the same address.
    static const ReflectedClass record = [] {
      ReflectedClass c{};
      c.Name = "writetest::Named";
      return c;
    }();
    return &record;
  }
};

TEST(ObjectPlumbing, WriteAnyInterfaceNamesTheClassAndTheAddress) {
  auto written = [](const AnyInterface& i) {
    StringTextWriter w;
    WriteAnyInterface(w, i);
    const xstring text = w.ToXString();
    return std::string(text.begin(), text.end());
  };
  Plain plain;
  Named named;
  char address[32];
  // Sixteen upper-case hex digits, padded with zeros: an address of 0x7F00 gives 0000000000007F00.
  std::snprintf(address, sizeof address, "%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&named)));
  EXPECT_EQ(written(AnyInterface{}), "null");
  EXPECT_EQ(written(named.AsIObject()), std::string("writetest::Named:") + address);
  // Plain has no reflected class, so "[?]" stands in for the name; only the prefix is compared, as
  // the address follows it.
  EXPECT_EQ(written(plain.AsIObject()).substr(0, 4), "[?]:");
}

}  // namespace
}  // namespace orvo
