// The working-set manager and machine: slots, opening and closing, data set
// ids, the answers about missing objects, and what the module registers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ovObject/ReflectionByteCodeValue.h"
#include "ovObject/TypeByteCode.h"
#include "ovObject/TypeOps.h"
#include "ovOperation/OperationRecords.h"
#include "ovOperation/WorkingSet.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovOperation/WorkingSetMgr.h"
#include "ovOperation/tests/ArchiveBytes.h"
#include "ovOperation/tests/WorkingSetFixture.h"
#include "ovUtils/TextWriter.h"

namespace orvo::test {
namespace {

using WorkingSetMachineTest = WorkingSetFixture;

TEST_F(WorkingSetMachineTest, SlotsAreGivenOnceAndMachinesComeAndGo) {
  // Kept outside the block because the machine pointers must not be used after Reopen, while the
  // OID spaces stay valid. The block also gives up the space lock before the store is closed.
  OidHigh ownA = 0, ownB = 0;
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    WorkingSetMachine* a = OpenWorkingSetMachine("A", true);
    WorkingSetMachine* b = OpenWorkingSetMachine("B", true);
    ownA = a->GetWorkingSet().ownOidHigh;
    ownB = b->GetWorkingSet().ownOidHigh;
    EXPECT_EQ(a->GetWorkingSet().mgrSlot, 0);
    EXPECT_EQ(b->GetWorkingSet().mgrSlot, 1);
    WorkingSetMgr& mgr = GetWorkingSetMgr();
    EXPECT_EQ(&mgr, &GetWorkingSetMgr());
    EXPECT_EQ(mgr.FindMachine(ownA), a);
    EXPECT_EQ(mgr.FindMachine(ownB), b);
    EXPECT_EQ(mgr.FindMachine(0x7000), nullptr) << "an unknown space";
    EXPECT_THROW(OpenWorkingSetMachine("A", true), ProgrammingErrorException) << "open already";

    a->PermanentlyDestroy();
    // PermanentlyDestroy alone leaves the machine findable; Close is what takes it out of the
    // manager.
    EXPECT_EQ(mgr.FindMachine(ownA), a);
    a->Close();
    EXPECT_EQ(mgr.FindMachine(ownA), nullptr) << "a closed working set";
    WorkingSetMachine* again = OpenWorkingSetMachine("A", true);
    EXPECT_NE(again, a);
    // The name gets its old slot and OID space back, so the slot count stays at 2.
    EXPECT_EQ(again->GetWorkingSet().mgrSlot, 0);
    EXPECT_EQ(mgr.FindMachine(ownA), again);
    EXPECT_EQ(mgr.GetSlotCount(), 2);
  }
  Reopen();
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  WorkingSetMgr& mgr = GetWorkingSetMgr();
  // Slots are stored with the manager but open machines are not: both lookups give null until the
  // working set is opened again.
  EXPECT_EQ(mgr.GetSlotCount(), 2);
  EXPECT_EQ(mgr.FindMachine(ownA), nullptr);
  EXPECT_EQ(mgr.FindMachine(ownB), nullptr);
  // B is opened first this time and still gets slot 1, so the slot comes from the store and not
  // from the order of opening.
  WorkingSetMachine* b = OpenWorkingSetMachine("B", true);
  EXPECT_EQ(b->GetWorkingSet().mgrSlot, 1);
  EXPECT_EQ(mgr.FindMachine(ownB), b);
  EXPECT_EQ(mgr.FindMachine(ownA), nullptr);
  EXPECT_EQ(mgr.GetSlotCount(), 2);
  EXPECT_EQ(space_->GetAsyncBindRequestHandler().Object, &mgr) << "the manager answers for missing objects";
}

// A custodian knows which OIDs of a space it gave out; anyone else asks its
// peers for an object of a space of objects replicated on demand.
TEST_F(WorkingSetMachineTest, MissingObjects) {
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  WorkingSetMachine* m = OpenWorkingSetMachine("WS", true);
  WorkingSet& ws = m->GetWorkingSet();
  const OidHigh own = m->AllocateRodOid().high;
  const OidHigh peer = ws.NewRodOidSpace(RunStamp{2, 5});
  PSpace& space = *m->GetPSpace();
  for (int i = 0; i < 3; ++i) space.AllocateOid(peer, true);
  // Four OIDs have been taken from the peer space, so next - 1 is the last one given out and next
  // is the first that was not.
  const OidLow next = space.AllocateOid(peer, true).low + 1;
  WorkingSetMgr& mgr = GetWorkingSetMgr();

  // Both ways of asking must agree: status 2 goes with DoesNotExist, 1 with Pending and 3 with
  // NotHandled.
  struct Case {
    const char* name;
    bool custodian;
    OID oid;
    int32 status;
    EAsyncBindResult result;
  };
  const Case cases[] = {
      {"own allocation space", true, {1, own}, 2, EAsyncBindResult::DoesNotExist},
      {"own allocation space, not custodian", false, {1, own}, 2, EAsyncBindResult::DoesNotExist},
      {"custodian, given out", true, {next - 1, peer}, 2, EAsyncBindResult::DoesNotExist},
      {"custodian, not yet given out", true, {next, peer}, 1, EAsyncBindResult::Pending},
      {"not custodian", false, {next - 1, peer}, 1, EAsyncBindResult::Pending},
      {"a space of the working set", true, {1, ws.ownOidHigh}, 3, EAsyncBindResult::NotHandled},
      {"an unknown space", false, {1, 0x7000}, 3, EAsyncBindResult::NotHandled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One machine serves all rows, so each row sets the role it needs. Requests made by earlier
    // rows stay recorded.
    m->SetIsCustodian(c.custodian);
    EXPECT_EQ(m->IsCustodian(), c.custodian);
    EXPECT_EQ(mgr.OnMissingObject(c.oid.low, c.oid.high), c.status);
    EXPECT_EQ(mgr.BeginAsyncBindRequest(c.oid).result, c.result);
  }
  // Two rows answer Pending, but only the one asked as a non-custodian leaves a request for peers.
  // The custodian's OID that was not yet given out is absent.
  EXPECT_EQ(m->GetRodRequests(), (std::set<OID>{OID{next - 1, peer}}));
  mgr.EndAsyncBindRequest(OID{next - 1, peer});
  EXPECT_TRUE(m->GetRodRequests().empty());

  m->Close();
  // The same OID answered 2 while the working set was open.
  EXPECT_EQ(mgr.OnMissingObject(1, own), 3) << "no open working set";
}

// A master makes its data set id; any other adopts the first non-zero id a
// peer presents, and keeps it.
TEST_F(WorkingSetMachineTest, DataSetIds) {
  // The fixture numbers new identifiers upward from 1, so these two stay distinct from the id a
  // master makes here.
  const Guid zero, p = Id(0x501), q = Id(0x502);
  for (const bool master : {true, false}) {
    SCOPED_TRACE(master ? "master" : "not master");
    // SetUp has already opened a store, and the second pass would find the master's "WS" in it.
    // Each pass therefore empties the file and creates it anew.
    Close();
    MemRAS().SetSize(0);
    Open(OM_CREATE_ALWAYS);
    Guid own;
    {
      CSpaceLock lock(ECSpaceLockMode::Exclusive);
      WorkingSetMachine* m = OpenWorkingSetMachine("WS", master);
      own = m->GetDataSetId();
      EXPECT_EQ(own == zero, !master);
      // Asked before p is presented, while a non-master still has no id, to show that a zero id is
      // compatible but changes nothing.
      EXPECT_TRUE(m->CheckCompatibleDataSetId(zero));
      EXPECT_EQ(m->GetDataSetId(), own) << "an all-zero peer id is not adopted";
      // The master already has its own id and refuses p; the other has none, so it accepts p and
      // holds it from here on.
      EXPECT_EQ(m->CheckCompatibleDataSetId(p), !master);
      if (!master) own = p;
      EXPECT_EQ(m->GetDataSetId(), own);
    }
    Reopen();
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    WorkingSetMachine* m = OpenWorkingSetMachine("WS", master);
    EXPECT_EQ(m->GetDataSetId(), own) << "kept across a restart and not made again";
    EXPECT_TRUE(m->CheckCompatibleDataSetId(own));
    EXPECT_TRUE(m->CheckCompatibleDataSetId(zero));
    EXPECT_FALSE(m->CheckCompatibleDataSetId(q));
  }
}

TEST_F(WorkingSetMachineTest, ManagerStoredForm) {
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  WorkingSetMgr& mgr = GetWorkingSetMgr();
  mgr.NewSlot();
  mgr.NewSlot();
  // Mapped as 9 then 5, but stored in ascending order of the key.
  mgr.MapOidHigh(9, 1);
  mgr.MapOidHigh(5, -1);
  const Bytes body = WriteToBytes([&](Archive& ar) { mgr.Serialise(ar); });
  // One schema byte, the slot count in four little-endian bytes, and the number of mappings in
  // one. Each mapping follows as a four-byte key and a four-byte slot: 5 to -1, then 9 to 1.
  const Bytes expected = {1, 2, 0, 0, 0, 2, 5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 9, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(body, expected);
  WorkingSetMgr back;
  EXPECT_TRUE(back.Deserialise(ArchiveOf(body)).AtEnd());
  EXPECT_EQ(back.GetSlotCount(), 2);
  // Starts at 0 so that the -1 can only come from the map. A mapping to -1 is valid and FindSlot
  // still reports it as found.
  int32 slot = 0;
  ASSERT_TRUE(back.FindSlot(5, slot));
  EXPECT_EQ(slot, -1);
  // Key 9 maps to slot 1, but no machine is open there.
  EXPECT_EQ(back.FindMachine(9), nullptr);

  struct Bad {
    const char* name;
    std::size_t at;
    octet value;
  };
  // Each case changes one byte of the good form. Offset 18 turns slot 1 into 2 when only 0 and 1
  // exist, offset 10 turns -1 into -3, offset 14 turns key 9 into a second 5, and offset 4 sets
  // the sign bit of the slot count.
  for (const Bad& c : {Bad{"schema 2", 0, 2}, Bad{"slot 2 of 2", 18, 2}, Bad{"slot -3", 10, 0xFD},
                       Bad{"out of order", 14, 5}, Bad{"count beyond the bytes", 5, 3}, Bad{"negative slot count", 4, 0x80}}) {
    SCOPED_TRACE(c.name);
    Bytes bytes = body;
    bytes[c.at] = c.value;
    WorkingSetMgr m;
    EXPECT_THROW(m.Deserialise(ArchiveOf(bytes)), IException);
    // Several cases fail after a good slot count has been read, so the count must not reach the
    // manager until the whole input is accepted.
    EXPECT_EQ(m.GetSlotCount(), 0);
  }
}

TEST_F(WorkingSetMachineTest, WhatTheMachineReports) {
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  WorkingSetMachine* m = OpenWorkingSetMachine("WS", true);
  EXPECT_EQ(m->GetPSpace(), space_);
  EXPECT_FALSE(m->ApplyingRemoteOperation());
  EXPECT_EQ(m->HistoryBufferSize(), 0);
  // Local site 1 is the machine's own, so GetVectorTime must turn this entry into one keyed by
  // GetSiteId().
  m->GetCompOps().time.SetEntry(1, 4);
  FullVectorTime v;
  m->GetVectorTime(v);
  ASSERT_EQ(v.Entries().size(), 1u);
  EXPECT_EQ(v.Entries()[0].first, m->GetSiteId());
  EXPECT_EQ(v.Entries()[0].second, 4);
  xvector<OID> oids;
  // Filled beforehand to show that the call clears the list.
  oids.PushBack(OID{1, 1});
  m->GetSubscriptionOids(oids);
  EXPECT_EQ(oids.Count(), 0);

  const ReflectedClass& c = GetReflectedClass_WorkingSetMachine();
  std::vector<std::string> methods;
  for (ssize32 i = 0; i < c.GetNumMethods(); ++i) methods.emplace_back(c.GetMethod(i).GetName());
  // The comparison includes the order, so adding, removing or moving a registered method means
  // updating this list.
  EXPECT_EQ(methods, (std::vector<std::string>{"Close", "PermanentlyDestroy", "GetName", "GetPSpace", "CreateRodReader",
                                               "CreateRodWriter", "GetDataSetId",
                                               "CheckCompatibleDataSetId", "GetSiteId", "HistoryBufferSize",
                                               "GetVectorTime", "IsRodObject", "IsCustodian", "GetAllocationOidhighs",
                                               "GetSubscriptionOids", "ApplyingRemoteOperation", "GetUTRoot",
                                               "SetIsCustodian", "AllocateRodOid"}));

  EmptyMoreToSendHandler handler;
  const AnyInterface n = handler.QueryInterface(IMoreToSend::GetReflectedInterface());
  ASSERT_FALSE(n.IsNull());
  // Calls through the object and method table that QueryInterface returned. Nothing is checked
  // afterwards: the call only has to return.
  ptr<IMoreToSend>(n.Object, static_cast<const IMoreToSend::Table*>(n.Table)).NotifyMoreToSend();
}

// The values of UTRoot's map, vectors of references to IObject, have their
// type operations under that byte code once the module is registered.
TEST_F(WorkingSetMachineTest, UTRootValuesHaveTheirTypeOperations) {
  using Values = xvector<pref<IObject>>;
  const ReflectionByteCodeValue* d = map<xstring, Values>::Type().valueDescription;
  ASSERT_NE(d, nullptr);
  const std::vector<octet>& code = d->GetCode();
  ASSERT_GE(code.size(), 3u);
  // The code reads from the outside in: a vector, of references, to an interface.
  EXPECT_EQ(code[0], FT_VECTOR);
  EXPECT_EQ(code[1], FT_PREF);
  EXPECT_EQ(code[2], FT_INTERFACE);
  // Found by byte code alone; the fixture's SetUp registers the module before the test body runs.
  const TypeOps* ops = GetTypeOpsFromByteCode(d->GetByteCode());
  ASSERT_NE(ops, nullptr);
  Values empty;
  StringTextWriter w;
  // Printing an empty vector as [] shows that the operations found really treat the value as a
  // vector.
  ops->Print(w, &empty);
  EXPECT_EQ(w.ToXString(), xstring("[]"));
}

}  // namespace
}  // namespace orvo::test
