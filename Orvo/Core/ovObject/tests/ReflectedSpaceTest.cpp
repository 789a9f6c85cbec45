// The reflected methods of CSpace and the reflected functions on the
// thread's space, its stack and its collector: their records, in order, and
// calls through their stubs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ovObject/CSpace.h"
#include "ovObject/OvObjectModule.h"
#include "ovObject/Reflection.h"
#include "ovObject/ReflectionByteCode.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovObject/ThreadState.h"
#include "ovObject/gen/AddGcRoot.h"
#include "ovObject/gen/CSpace.h"
#include "ovObject/gen/CreateCSpace2.h"
#include "ovObject/gen/ECSpaceLockMode.h"
#include "ovObject/gen/GCThreadFn.h"
#include "ovObject/gen/LockInfo.h"
#include "ovObject/gen/ReflectedArg.h"
#include "ovObject/gen/ReflectedClass.h"
#include "ovObject/gen/ReflectedClassMethod.h"
#include "ovObject/gen/ReflectedFunctor.h"
#include "ovObject/gen/ReflectedGlobalFunction.h"
#include "ovObject/gen/ReflectionByteCode.h"
#include "ovObject/gen/RemoveGcRoot.h"

namespace orvo {
namespace {

// Copies by length, since the tests compare std::string values.
std::string CodeText(ReflectionByteCode code) {
  const xstring s = TypeByteCodeToXString(code);
  return std::string(s.Data(), s.Length());
}

// "Name(arg, ...) -> result", the result left out when void.
template <class Record, class ArgCode, class ResultCode>
std::string Signature(const Record& r, ArgCode argCode, ResultCode resultCode) {
  // The callers pass in how to decode a type, because methods, global functions and functors each
  // have their own decoding call. A method with one enum argument and no result comes out as
  // "Lock(orvo::ECSpaceLockMode)".
  std::string s = std::string(r.GetName()) + "(";
  for (ssize32 i = 0; i < r.GetNumArgs(); ++i) s += (i ? ", " : "") + CodeText(argCode(r.GetArg(i)));
  s += ")";
  // A null ReturnType stands for void, and no arrow is written.
  if (r.ReturnType) s += " -> " + CodeText(resultCode(r));
  return s;
}

// The registries are searched by name in these tests, so the module has to be registered before
// the first of them runs.
class ReflectedSpace : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterOvObjectModule(); }
};

// Pins the position of each method as well as its signature. Callers pick methods by slot number,
// as the last test of this file does with 0, 4 to 7, 14 and 23, so a method inserted in the middle
// would shift them all.
TEST_F(ReflectedSpace, CSpaceMethodsAreInSlotOrder) {
  const ReflectedClass* c = ReflectedClassRegistry::Find("orvo::CSpace");
  // Compares addresses: the registry must hand out the very record that the generated accessor
  // returns, not an equal one.
  ASSERT_EQ(c, &GetReflectedClass_CSpace());
  const char* const expected[] = {
      "Destroy()",
      "EvictAllDgsNodes()",
      "TryEvictDgsNodes(int32) -> int32",
      "WaitForGarbageCollect() -> bool",
      "Lock(orvo::ECSpaceLockMode)",
      "Unlock()",
      "BeginUnlock() -> orvo::LockInfo",
      "EndUnlock(orvo::LockInfo const&)",
      "AddGcRoot(ptr<orvo::IObject>)",
      "RemoveGcRoot(ptr<orvo::IObject>)",
      "StartGc()",
      "StopGc()",
      "RegisterGcObject(ptr<orvo::IObject>)",
      "RegisterNonGcObject(ptr<orvo::IObject>)",
      "GetNumObjects() -> int32",
      "SynchronousGc()",
      "GetMaxNumDgsNodesToRetain() -> int32",
      "SetMaxNumDgsNodesToRetain(int32)",
      "GetMilliSecsPerGc() -> int32",
      "SetMilliSecsPerGc(int32)",
      "GetEvictionThreshold() -> int32",
      "SetEvictionThreshold(int32)",
      "GetTotalNumCompletedGcs() -> int64",
      "GetPtrSlotArray() -> void**",
  };
  // Fatal on a mismatch, because the loop below indexes expected by the record's own method count.
  ASSERT_EQ(c->GetNumMethods(), static_cast<ssize32>(std::size(expected)));
  for (ssize32 i = 0; i < c->GetNumMethods(); ++i) {
    const ReflectedClassMethod& m = c->GetMethod(i);
    EXPECT_EQ(Signature(
                  m, [&](const ReflectedArg& a) { return GetClassMethodArgByteCode(*c, a); },
                  [&](const ReflectedClassMethod& r) { return GetClassMethodReturnTypeByteCode(*c, r); }),
              expected[i])
        << "slot " << i;
  }
  EXPECT_TRUE(c->GetMethod(14).IsConst());   // GetNumObjects
  EXPECT_FALSE(c->GetMethod(4).IsConst());   // Lock
}

// Here the record's name includes the namespace, unlike a method's, so "orvo::" is put in front
// both for the lookup and for the comparison.
TEST_F(ReflectedSpace, GlobalFunctionsAreRegisteredWithTheirSignatures) {
  const char* const expected[] = {
      "AddGcRoot(ptr<orvo::IObject>)",
      "RemoveGcRoot(ptr<orvo::IObject>)",
      "RegisterGcObject(ptr<orvo::IObject>)",
      "RegisterNonGcObject(ptr<orvo::IObject>)",
      "ObjectInThreadCSpace(ptr<orvo::IObject>) -> bool",
      "GetAssociatedCSpace(ptr<orvo::IObject>) -> orvo::CSpace*",
      "ObjectsBelongToDifferentCSpaces(ptr<orvo::IObject>, ptr<orvo::IObject>) -> bool",
      "SetTouched(ptr<orvo::IObject>)",
      "SetEvictableObjectSizeInBytes(ptr<orvo::IObject>, int32)",
      "CreateCSpace(int32, orvo::GCThreadFn const&) -> orvo::CSpace*",
      "CreateCSpace2(int32) -> orvo::CSpace*",
      "TransferCSpace(orvo::CSpace*, orvo::CSpace*)",
      "OpenCSpaceStack()",
      "CloseCSpaceStack()",
      "CSpaceStack_Push(ptr<orvo::IObject>)",
      "CSpaceStack_Pop(int32)",
      "StartGc()",
      "StopGc()",
      "SynchronousGc()",
      "WaitForGarbageCollect() -> bool",
      "GetMilliSecsPerGc() -> int32",
      "SetMilliSecsPerGc(int32)",
      "GetEvictionThreshold() -> int32",
      "SetEvictionThreshold(int32)",
      "GetMaxNumDgsNodesToRetain() -> int32",
      "SetMaxNumDgsNodesToRetain(int32)",
      "GetNumObjects() -> int32",
      "GetTotalNumCompletedGcs() -> int64",
  };
  for (const char* e : expected) {
    // Keeps the characters before the first parenthesis: "StopGc()" has it at index 6, which
    // leaves "StopGc".
    const std::string name(e, std::string(e).find('('));
    const ReflectedGlobalFunction* f = ReflectedGlobalFunctionRegistry::Find(("orvo::" + name).c_str());
    // Fatal, since the signature below is read through f.
    ASSERT_NE(f, nullptr) << name;
    EXPECT_EQ(Signature(
                  *f, [&](const ReflectedArg& a) { return GetGlobalFunctionArgByteCode(*f, a); },
                  [&](const ReflectedGlobalFunction& r) { return GetGlobalFunctionReturnTypeByteCode(r); }),
              "orvo::" + std::string(e));
  }

  // A functor type has a record of the same shape, so Signature serves it too, with the functor's
  // own decoders.
  const ReflectedFunctor* threadFn = ReflectedFunctorRegistry::Find("orvo::GCThreadFn");
  ASSERT_EQ(threadFn, &GetReflectedFunctor_GCThreadFn());
  EXPECT_EQ(Signature(
                *threadFn, [&](const ReflectedArg& a) { return GetFunctorArgByteCode(*threadFn, a); },
                [&](const ReflectedFunctor& r) { return GetFunctorReturnTypeByteCode(r); }),
            "orvo::GCThreadFn(orvo::CSpace*)");
}

class SpaceObj : public IObjectBaseMixin<SpaceObj> {};

// Drives one space from creation to destruction through its records alone and checks each step
// against the direct C++ accessors. Arguments travel as an array of pointers to the values, and a
// result is written through the last pointer; null stands for no arguments or no result.
TEST_F(ReflectedSpace, SpaceLifeAndLockThroughTheRecords) {
  const ReflectedClass& c = GetReflectedClass_CSpace();
  // Checks the name at the slot before handing out the method, so a shifted slot is reported by
  // name. It uses EXPECT because the ASSERT macros need a function that returns void.
  auto method = [&](ssize32 slot, const char* name) -> const ReflectedClassMethod& {
    EXPECT_STREQ(c.GetMethod(slot).GetName(), name);
    return c.GetMethod(slot);
  };

  // Created without a collector thread through the global function.
  int32 ms = CSpace::kNoCollectorThread;
  // The entry is the address of the value, so ms has to stay alive until the call returns.
  void* createArgs[] = {&ms};
  CSpace* space = nullptr;
  // A global function's Address takes only arguments and result; a method's Stub, used below,
  // takes the object first.
  GetReflectedGlobalFunction_CreateCSpace2().Address(createArgs, &space);
  ASSERT_NE(space, nullptr);
  EXPECT_FALSE(space->IsGcRunning());

  // Starts at -1, so a stub that wrote no result could not pass for a count of 0.
  ssize32 count = -1;
  method(14, "GetNumObjects").Stub(space, nullptr, &count);
  EXPECT_EQ(count, 0);

  ECSpaceLockMode mode = ECSpaceLockMode::Transaction;
  void* lockArgs[] = {&mode};
  method(4, "Lock").Stub(space, lockArgs, nullptr);
  // The second lock in the same mode nests, which takes the depth from 1 to 2.
  method(4, "Lock").Stub(space, lockArgs, nullptr);
  EXPECT_EQ(space->GetLockDepth(), 2);
  EXPECT_TRUE(space->IsModifying());

  LockInfo info{};
  // Gives up both levels at once and reports them in info as count 2 and the mode. EndUnlock takes
  // the same info and restores the depth to 2, so the two calls belong together.
  method(6, "BeginUnlock").Stub(space, nullptr, &info);
  EXPECT_EQ(info.Count, 2);
  EXPECT_EQ(info.Mode, ECSpaceLockMode::Transaction);
  EXPECT_EQ(space->GetLockDepth(), 0);
  // An argument taken by const reference is passed like one taken by value: the entry is the
  // address of the LockInfo itself.
  void* endArgs[] = {&info};
  method(7, "EndUnlock").Stub(space, endArgs, nullptr);
  EXPECT_EQ(space->GetLockDepth(), 2);
  // EndUnlock brought back two levels, so it takes two Unlock calls to reach 0.
  method(5, "Unlock").Stub(space, nullptr, nullptr);
  method(5, "Unlock").Stub(space, nullptr, nullptr);
  EXPECT_EQ(space->GetLockDepth(), 0);

  // The result type is itself void**, so the stub receives the address of this variable to write
  // to.
  void** slots = nullptr;
  method(23, "GetPtrSlotArray").Stub(space, nullptr, &slots);
  EXPECT_EQ(slots, space->GetPtrSlotArray());

  // The global root functions act on the thread's space.
  {
    // The inner scope ends before Destroy below, so the thread is switched away from this space
    // while it still exists.
    CSpaceSwitch current(space);
    SpaceObj root;
    ptr<IObject> object = root.AsIObject();
    void* rootArgs[] = {&object};
    GetReflectedGlobalFunction_AddGcRoot().Address(rootArgs, nullptr);
    ASSERT_EQ(space->GetGcRoots().GetCount(), 1);
    EXPECT_EQ(space->GetGcRoots().GetRoot(0).Object, object.Object);
    // The root lives on the stack, so it has to leave the root set before this scope ends.
    GetReflectedGlobalFunction_RemoveGcRoot().Address(rootArgs, nullptr);
    EXPECT_EQ(space->GetGcRoots().GetCount(), 0);
  }

  // The space was handed over as a plain pointer, and this call ends its life; nothing may use it
  // afterwards.
  method(0, "Destroy").Stub(space, nullptr, nullptr);
}

}  // namespace
}  // namespace orvo
