// The reflected methods of the store, its spaces and their transactions, in
// slot order, and calls through their records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PSpaceTestUtil.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovPersistStore/PersistStoreTxn.h"
#include "ovPersistStore/gen/GetOid.h"
#include "ovPersistStore/gen/PSpace.h"
#include "ovPersistStore/gen/PersistStore.h"

namespace orvo::test {
namespace {

// The two tests depend on the same numbering: the first fixes the position of every method in
// three records, and the second calls methods by literal index. A call passes an array with the
// address of each argument and one more address for the result, with null where there are no
// arguments or no result. A method added or moved in the middle of a class therefore shifts the
// indexes used in the second test as well. Store and space belong to the fixture, which the second
// test has to tell of the space it opens.
class ReflectionTest : public StoreFixture {};

// Names are gathered from index 0 upwards, so a name's place in the vector is the index that
// GetMethod takes.
std::vector<std::string> MethodNames(const char* className) {
  const ReflectedClass& c = FindReflectedClass(className);
  std::vector<std::string> names;
  for (ssize32 i = 0; i < c.GetNumMethods(); ++i) names.emplace_back(c.GetMethod(i).GetName());
  return names;
}

TEST_F(ReflectionTest, MethodsInSlotOrder) {
  // Whole lists are compared, so a method that is added, dropped, renamed or moved fails the test.
  EXPECT_EQ(MethodNames("orvo::PersistStore"),
            (std::vector<std::string>{"Close", "CreatedNew", "GetLss", "StartObjectDeletion",
                                      "WriteAllDirtyObjectsToLss", "OpenTxn", "GetDosPeriod", "SetDosPeriod",
                                      "GetNumPSpaces", "GetNumPersistableObjects", "GetTypeOpsId", "GetTypeOps"}));
  EXPECT_EQ(MethodNames("orvo::PersistStoreTxn"),
            (std::vector<std::string>{"Close", "GetPersistStore", "OpenPSpace", "TransferPSpace", "DestroyPSpace"}));
  EXPECT_EQ(MethodNames("orvo::PSpace"),
            (std::vector<std::string>{"Close",
                                      "CreatedNew",
                                      "GetCSpace",
                                      "GetPersistStore",
                                      "GetName",
                                      "WriteDirtyObjectsToLss",
                                      "MarkPersistableAsDirtyWithoutTrace",
                                      "BindObject",
                                      "BindObjectIfMemoryResident",
                                      "TryBindObject",
                                      "MakeMemoryResident",
                                      "AsyncBind2",
                                      "AsyncBind",
                                      "GetAsyncBindRequestHandler",
                                      "SetAsyncBindRequestHandler",
                                      "DeclareObjectDoesNotExist",
                                      "MakeObjectPersist",
                                      "AllocateOid",
                                      "GetOidHighForOidAllocations",
                                      "SetOidHighForOidAllocations",
                                      "MakeObjectPersistWithGivenOID",
                                      "DeclareReachable",
                                      "MakeReachableObjectsPersist",
                                      "GetRoot",
                                      "AddRoot",
                                      "RemoveRoot",
                                      "AsyncPermanentlyDeleteSubTree",
                                      "AsyncPermanentlyDeleteObject",
                                      "SyncPermanentlyDeleteSubTree",
                                      "SyncPermanentlyDeleteObject"}));
  const ReflectedClass& lockMode = FindReflectedClass("orvo::PSpaceLockMode");
  // Asserted rather than expected, so that the fields below are not asked for by index when the
  // count is wrong.
  ASSERT_EQ(lockMode.GetNumFields(), 2);
  EXPECT_STREQ(lockMode.GetField(0).GetName(), "pspace");
  EXPECT_STREQ(lockMode.GetField(1).GetName(), "mode");
}

TEST_F(ReflectionTest, CallsThroughTheRecords) {
  OpenStore();
  PersistStore* store = store_;
  const char* name = "R";
  int32 mode = OM_OPEN_ALWAYS;
  CSpace* given = nullptr;
  // Each entry is the address of a variable, not its value. The null CSpace is an argument too, so
  // its entry points to a null pointer and is not null itself.
  void* openArgs[] = {&store, &name, &mode, &given};
  PSpace* space = nullptr;
  ReflectedGlobalFunctionRegistry::Find("orvo::OpenPSpace")->Address(openArgs, &space);
  ASSERT_NE(space, nullptr);
  // The space did not come through the fixture's own opening method, so it is entered in the
  // fixture's list and made current by hand.
  spaces_.push_back(space);
  MakeCurrent(*space);

  const ReflectedClass& c = FindReflectedClass("orvo::PSpace");
  const char* root = "root";
  ptr<IPersistable> object;
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    object = New<MPlain>()->AsIPersistable();
    void* addArgs[] = {&root, &object};
    bool added = false;
    // Index 24 is AddRoot, counted from Close at 0 in the list above.
    c.GetMethod(24).Stub(space, addArgs, &added);
    EXPECT_TRUE(added);
    // The object has its OID as soon as the root is added; nothing has been written to the store
    // file by this test yet.
    EXPECT_FALSE(GetOid(object).IsNull());
  }
  const char* spaceName = nullptr;
  // Index 4 is GetName, which takes no arguments, hence the null array.
  c.GetMethod(4).Stub(space, nullptr, &spaceName);
  EXPECT_STREQ(spaceName, "R");

  const ReflectedClass& s = FindReflectedClass("orvo::PersistStore");
  // Starts at a value no count can have, so a stub that leaves the result unwritten is noticed.
  int64 count = -1;
  // Index 8 is GetNumPSpaces, and the one space opened above is what it counts.
  s.GetMethod(8).Stub(store, nullptr, &count);
  EXPECT_EQ(count, 1);
  int32 period = 250;
  void* periodArgs[] = {&period};
  // Index 7 is SetDosPeriod, which returns nothing, so the result address is null. The period is
  // read back by a direct call, which shows that the stub reached the store itself.
  s.GetMethod(7).Stub(store, periodArgs, nullptr);
  EXPECT_EQ(store->GetDosPeriod(), 250);
}

}  // namespace
}  // namespace orvo::test
