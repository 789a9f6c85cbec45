// The working set's persistent state across restarts of its store: its
// site, its OID spaces, its UTRoot and its stored form.
#include <gtest/gtest.h>

#include <cstring>

#include "ovLss/LogStructuredStore.h"
#include "ovObject/Module.h"
#include "ovObject/OvObjectModule.h"
#include "ovObject/TypeOps.h"
#include "ovOperation/OperationRecords.h"
#include "ovOperation/OvOperationModule.h"
#include "ovOperation/SiteIdMap.h"
#include "ovOperation/WorkingSet.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovOperation/WorkingSetMgr.h"
#include "ovOperation/tests/ArchiveBytes.h"
#include "ovOperation/tests/WorkingSetFixture.h"
#include "ovPersistStore/OidSpaceMap.h"
#include "ovUtils/TextWriter.h"

namespace orvo::test {
namespace {

using WorkingSetTest = WorkingSetFixture;

TEST_F(WorkingSetTest, ANewDatabaseHasOneSiteAndItsUTRootAtTheFixedSpace) {
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  WorkingSetMachine* m = OpenWorkingSetMachine("WS", true);
  WorkingSet& ws = m->GetWorkingSet();
  EXPECT_EQ(m->GetName(), xstring("WS"));
  EXPECT_EQ(ws.siteMssn, Mssn());
  EXPECT_EQ(ws.siteNumber, 1);
  EXPECT_EQ(ws.gsn, 0);
  EXPECT_EQ(ws.GetSiteIdMap().Count(), 1);
  EXPECT_EQ(m->GetSiteId(), Id(1)) << "the first identifier made is the site's";

  // The sixteen bytes are written out and compared with memcmp, so the layout in memory is pinned
  // as well as the value.
  const octet fixed[16] = {0x00, 0x00, 0xB1, 0xFA, 0, 0, 0, 0, 0, 0, 0x75, 0x74, 0x72, 0x6F, 0x6F, 0x74};
  const OidSpaceGuid g = UTRootOidSpaceGuid();
  EXPECT_EQ(std::memcmp(&g, fixed, 16), 0);
  const OidHigh h = ws.GetOidSpaceMap().GetOrAllocateOidHigh(g);
  UTRoot& root = m->GetUTRoot();
  EXPECT_EQ(GetOid(root.AsIPersistable()), (OID{0, h}));
  EXPECT_NE(h, ws.ownOidHigh);
  EXPECT_EQ(&m->GetUTRoot(), &ws.GetUTRoot());
}

// A graceful restart keeps the site; one that increments the store's MSSN
// gives a new site, a new sequence and a new own OID space, which belongs
// to the working set at once.
TEST_F(WorkingSetTest, RestartsKeepOrRenewTheSite) {
  struct Case {
    const char* name;
    bool forceIncrementMssn;
  };
  for (const Case c : {Case{"graceful", false}, Case{"forced", true}}) {
    SCOPED_TRACE(c.name);
    // Each case starts from an emptied store, so the site numbers expected below, 1 and 2, do not
    // depend on the case that ran before. The space is closed before its memory is cut to nothing.
    Close();
    MemRAS().SetSize(0);
    Open(OM_CREATE_ALWAYS);
    SiteId site;
    OidHigh own = 0;
    {
      CSpaceLock lock(ECSpaceLockMode::Exclusive);
      WorkingSetMachine* m = OpenWorkingSetMachine("WS", true);
      site = m->GetSiteId();
      // The 7 differs from the 0 a new site starts with, so after the restart it tells a kept
      // sequence from a renewed one. The field is assigned directly, so the working set is marked
      // dirty by hand for the value to be stored.
      m->GetWorkingSet().gsn = 7;
      m->GetWorkingSet().MarkDirty();
      own = m->GetWorkingSet().ownOidHigh;
      EXPECT_EQ(GetWorkingSetMgr().FindMachine(own), m);
    }
    // Read before Reopen, so that the forced case can expect exactly one more than the first run's
    // number.
    const int32 mssn = Mssn();
    Reopen(c.forceIncrementMssn);
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    EXPECT_EQ(Mssn(), c.forceIncrementMssn ? mssn + 1 : mssn);
    WorkingSetMgr& mgr = GetWorkingSetMgr();
    EXPECT_EQ(mgr.FindMachine(own), nullptr) << "no machine is open after a restart";
    WorkingSetMachine* m = OpenWorkingSetMachine("WS", true);
    WorkingSet& ws = m->GetWorkingSet();
    const SiteId now = m->GetSiteId();
    if (!c.forceIncrementMssn) {
      EXPECT_EQ(now, site);
      EXPECT_EQ(ws.siteNumber, 1);
      EXPECT_EQ(ws.gsn, 7);
      EXPECT_EQ(ws.ownOidHigh, own);
    } else {
      EXPECT_FALSE(now == site);
      EXPECT_EQ(ws.siteNumber, 2);
      EXPECT_EQ(ws.GetSiteIdMap().Count(), 2);
      SiteId old;
      ASSERT_TRUE(ws.GetSiteIdMap().GetSiteId(1, old));
      EXPECT_EQ(old, site) << "the old site stays";
      EXPECT_EQ(ws.gsn, 0);
      EXPECT_NE(ws.ownOidHigh, own);
      EXPECT_EQ(ws.siteMssn, mssn + 1);
      // Objects created from now on get OIDs in the new space: edits of them
      // must find this machine.
      EXPECT_EQ(mgr.FindMachine(ws.ownOidHigh), m);
      // The old space stays with the machine too, since objects created under the first site keep
      // their OIDs in it.
      EXPECT_EQ(mgr.FindMachine(own), m);
    }
  }
}

// The new site taken before the working set is opened in this run still
// maps its own space to the working set's slot.
TEST_F(WorkingSetTest, ANewSiteTakenBeforeOpeningBelongsToTheWorkingSet) {
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    OpenWorkingSetMachine("WS", true);
  }
  Reopen(true);
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  // The working set is taken straight from its root and no machine is opened, so EnsureSite has to
  // map the new space by the slot alone.
  auto* ws = static_cast<WorkingSet*>(space_->GetRoot("WS").Object);
  ws->EnsureSite();
  EXPECT_EQ(ws->siteNumber, 2);
  // Starts at -2, which is neither a real slot nor the -1 of a space without a machine, so a value
  // left unwritten would show.
  int32 slot = -2;
  ASSERT_TRUE(GetWorkingSetMgr().FindSlot(ws->ownOidHigh, slot));
  EXPECT_EQ(slot, ws->mgrSlot);
  // Nothing is left waiting for RegisterNewOidSpaces: EnsureSite has already registered the new
  // space.
  EXPECT_TRUE(ws->GetOidSpaceMap().GetRecordedHighs().empty());
  WorkingSetMachine* m = OpenWorkingSetMachine("WS", true);
  EXPECT_EQ(GetWorkingSetMgr().FindMachine(ws->ownOidHigh), m);
}

// The map of UTRoot, whose values are vectors of references, is stored with
// it and read back after a restart.
TEST_F(WorkingSetTest, UTRootKeepsItsMapAcrossARestart) {
  // Kept outside the block because the OID still names the object after the restart, while
  // pointers from the first run do not.
  OID thing;
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    WorkingSetMachine* m = OpenWorkingSetMachine("WS", true);
    RodOidHighs* target = New<RodOidHighs>();
    // The target becomes a root before its OID is read and before the map refers to it, so it
    // already has its place in the store.
    ASSERT_TRUE(space_->AddRoot("thing", target->AsIPersistable()));
    thing = GetOid(target->AsIPersistable());
    UTRoot& root = m->GetUTRoot();
    root.GetMap()[xstring("room")].PushBack(pref<IObject>(target->AsIPersistable()));
    // Indexing alone makes the entry, with an empty vector. The test thus tells a key with no
    // references from a missing key after the restart.
    root.GetMap()[xstring("empty")];
  }
  Reopen();
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  UTRoot& root = OpenWorkingSetMachine("WS", true)->GetUTRoot();
  EXPECT_EQ(root.GetMap().size(), 2);
  const auto* room = root.GetMap().Find(xstring("room"));
  ASSERT_NE(room, nullptr);
  ASSERT_EQ(room->Count(), 1);
  EXPECT_EQ((*room)[0].GetOid(), thing);
  ASSERT_NE(root.GetMap().Find(xstring("empty")), nullptr);
  EXPECT_EQ(root.GetMap().Find(xstring("empty"))->Count(), 0);
  StringTextWriter w;
  Print(w, root);
  const xstring printed = w.ToXString();
  // "UTRoot(", the map, ")"; a vector of references as "[", the references
  // separated by ",", "]".
  StringTextWriter oid;
  Print(oid, thing);
  const xstring o = oid.ToXString();
  // "empty" is expected before "room" although it was added second, and nothing separates one
  // entry's "]" from the next key.
  EXPECT_EQ(std::string(printed.begin(), printed.end()),
            "UTRoot(\n{\nempty --> []room --> [" + std::string(o.begin(), o.end()) + "]})");
}

TEST_F(WorkingSetTest, RodOidsComeFromOneSpaceThatNoMachineOwns) {
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  WorkingSetMachine* m = OpenWorkingSetMachine("WS", true);
  WorkingSet& ws = m->GetWorkingSet();
  xvector<OidHigh> highs;
  m->GetAllocationOidhighs(highs);
  // No space for these OIDs exists until the first AllocateRodOid, so the list starts empty and
  // holds one high after the two allocations below.
  EXPECT_EQ(highs.Count(), 0);

  // A peer's space, met in received data and not yet registered.
  const OidHigh peer = ws.GetOidSpaceMap().GetOrAllocateOidHigh(Id(0x100));

  const OID a = m->AllocateRodOid();
  const OID b = m->AllocateRodOid();
  EXPECT_EQ(a.high, b.high);
  EXPECT_NE(a.low, b.low);
  EXPECT_EQ(ws.rodOidHigh, a.high);
  const RodOidHighs& rod = ws.GetCompOps().GetRodOidHighs();
  ASSERT_EQ(rod.Entries().size(), 1u);
  EXPECT_EQ(rod.Entries()[0], (RodOidHighs::Entry{1, 0, a.high}));
  EXPECT_TRUE(m->IsRodObject(a));
  EXPECT_FALSE(m->IsRodObject(OID{1, ws.ownOidHigh}));
  m->GetAllocationOidhighs(highs);
  ASSERT_EQ(highs.Count(), 1);
  EXPECT_EQ(highs[0], a.high);

  WorkingSetMgr& mgr = GetWorkingSetMgr();
  // Starts at 0 so that the -1 expected below must have been written by FindSlot. True with -1
  // means the space is known but belongs to no machine.
  int32 slot = 0;
  ASSERT_TRUE(mgr.FindSlot(a.high, slot));
  EXPECT_EQ(slot, -1);
  EXPECT_EQ(mgr.FindMachine(a.high), nullptr);
  // The peer's space stayed listed and is registered with the next delta.
  EXPECT_EQ(mgr.FindMachine(peer), nullptr);
  ws.RegisterNewOidSpaces();
  EXPECT_EQ(mgr.FindMachine(peer), m);

  xvector<OID> oids;
  m->GetSubscriptionOids(oids);
  ASSERT_EQ(oids.Count(), 1);
  // The single subscription OID lies one past the last allocated: b was the last, so its low plus
  // 1 is expected in the same space.
  EXPECT_EQ(oids[0], (OID{b.low + 1, a.high}));
}

TEST_F(WorkingSetTest, StoredFormsAndTheirOlderSchemas) {
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  // Schema 1: items 1 to 12 only.
  const Guid g = Id(0x55);
  // The items are written by hand in their stored order, with differing values (9, 3, 12), so that
  // a field read from the wrong place shows up.
  const Bytes schema1 = WriteToBytes([&](Archive& ar) {
    ar.WriteCompactUInt32(1);
    ar.WriteBytes16(&g);
    ar.WriteScalar(OidHigh(9));
    ar.WriteCompactUInt32(3);  // siteNumber
    PrefBase none;
    SerialisePref(ar, none);
    SerialisePref(ar, none);
    SerialiseVectorTime(ar, VectorTime());
    // The length of the reserved bytes, followed by the two bytes themselves.
    ar.WriteCompactUInt32(2);
    ar.WriteByte(0xAB);
    ar.WriteByte(0xCD);
    SerialisePref(ar, none);
    SerialisePref(ar, none);
    ar.WriteCompactUInt32(0);   // reservedCount
    ar.WriteCompactUInt32(12);  // gsn
  });
  WorkingSet old;
  // Deserialise returns the archive behind what it read; being at the end shows that schema 1 was
  // consumed exactly and no later item was looked for.
  const InputArchive end = old.Deserialise(ArchiveOf(schema1));
  EXPECT_TRUE(end.AtEnd());
  EXPECT_EQ(old.oidSpaceGuid, g);
  EXPECT_EQ(old.ownOidHigh, 9u);
  EXPECT_EQ(old.siteNumber, 3);
  EXPECT_EQ(old.gsn, 12);
  EXPECT_EQ(old.reservedBytes, (std::vector<octet>{0xAB, 0xCD}));
  // The four items from here on are not in schema 1 and must come out as their defaults.
  EXPECT_EQ(old.rodOidHigh, 0u);
  EXPECT_EQ(old.mgrSlot, -1);
  EXPECT_EQ(old.dataSetId, Guid());
  EXPECT_EQ(old.siteMssn, -1) << "the next operation takes a new site";

  // Schema 5 reads back what it wrote.
  old.rodOidHigh = 4;
  old.mgrSlot = 1;
  old.dataSetId = Id(0x66);
  old.siteMssn = 2;
  const Bytes five = WriteToBytes([&](Archive& ar) { old.Serialise(ar); });
  EXPECT_EQ(five[0], 5);
  // Schema 5 adds rodOidHigh (4), mgrSlot (4), dataSetId (16) and siteMssn (4), 28 bytes in all.
  // The earlier items keep their length, and the schema number takes one byte in both forms.
  EXPECT_EQ(five.size(), schema1.size() + 4 + 4 + 16 + 4);
  WorkingSet back;
  back.Deserialise(ArchiveOf(five));
  EXPECT_EQ(back.rodOidHigh, 4u);
  EXPECT_EQ(back.mgrSlot, 1);
  EXPECT_EQ(back.dataSetId, Id(0x66));
  EXPECT_EQ(back.siteMssn, 2);
  EXPECT_EQ(WriteToBytes([&](Archive& ar) { back.Serialise(ar); }), five);

  struct Bad {
    const char* name;
    Bytes bytes;
    const char* text;
  };
  Bytes six = five;
  six[0] = 6;
  Bytes slot = five;
  // Counted from the end: siteMssn takes 4 bytes, dataSetId 16 and the slot itself 4, so the slot
  // starts 24 bytes before the end.
  const std::size_t slotAt = five.size() - 4 - 16 - 4;
  const octet minus2[4] = {0xFE, 0xFF, 0xFF, 0xFF};
  std::memcpy(slot.data() + slotAt, minus2, 4);
  Bytes cut = five;
  // One byte less leaves siteMssn, the last item, with three of its four bytes.
  cut.pop_back();
  for (const Bad& c : {Bad{"schema 6", six, "Bad schema (6) - should be between 1 and 5"},
                       Bad{"slot -2", slot, "LSS is corrupt : a working set's manager slot is below -1"},
                       Bad{"cut short", cut, nullptr}}) {
    SCOPED_TRACE(c.name);
    WorkingSet ws;
    try {
      ws.Deserialise(ArchiveOf(c.bytes));
      ADD_FAILURE() << "read";
    } catch (const IException& e) {
      // A null text accepts whatever message the exception carries; only the throw itself is
      // checked for the truncated bytes.
      if (c.text != nullptr) {
        EXPECT_EQ(TextOf(e), c.text);
      }
    }
  }
}

// The module names no dependency: a record of the module selects its own
// row alone, and the values of the modules it builds on are read in their
// newest form.
TEST_F(WorkingSetTest, TheModuleHasOneVersionRowAndNoDependencyList) {
  XTarget& module = GetOvOperationModule();
  EXPECT_EQ(FindXTarget("Orvo/Core/ovOperation"), &module);
  const dsTarget& ds = module.GetdsTarget();
  EXPECT_EQ(ds.numDependencies, 0);
  ASSERT_EQ(ds.numVersions, 1);
  EXPECT_STREQ(ds.versions[0].version, "0.0");
  EXPECT_EQ(ds.versions[0].date, Date::Make(2015, 1, 1));
  // The version row belongs to the thread, so it is saved here and put back at the end, or later
  // tests on this thread would run with the selected row. The checks between are EXPECTs, which do
  // not leave the test early.
  const VersionRow saved = GetThreadVersionRow();
  SelectThreadVersionRow(module, 0);
  EXPECT_EQ(GetThreadModuleVersion(module.GetTin()), 0);
  EXPECT_EQ(GetThreadModuleVersion(GetOvObjectModule().GetTin()), -1);
  SetThreadVersionRow(saved);
}

TEST_F(WorkingSetTest, SiteIdMapNumbersAndItsStoredForm) {
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  SiteIdMap map;
  // Numbers are given from 1 in the order sites are first asked for: 7 gets 1, 3 gets 2, and
  // asking for 7 again gives 1 without adding an entry.
  EXPECT_EQ(map.GetSiteNumber(Id(7)), 1);
  EXPECT_EQ(map.GetSiteNumber(Id(3)), 2);
  EXPECT_EQ(map.GetSiteNumber(Id(7)), 1);
  SiteId id;
  // With two sites, 0 and -1 lie below the first number and 3 is one past the last.
  for (const int32 n : {0, 3, -1}) EXPECT_FALSE(map.GetSiteId(n, id)) << n;
  ASSERT_TRUE(map.GetSiteId(2, id));
  EXPECT_EQ(id, Id(3));

  const Bytes body = WriteToBytes([&](Archive& ar) { map.Serialise(ar); });
  // One byte of schema, one byte of count and two identifiers of 16 bytes make 34; the second
  // identifier therefore starts at 2 + 16 = 18.
  ASSERT_EQ(body.size(), 2u + 32u);
  EXPECT_EQ(body[0], 1);
  EXPECT_EQ(body[1], 2);
  const Guid seven = Id(7);
  EXPECT_EQ(std::memcmp(body.data() + 2, &seven, 16), 0);
  SiteIdMap back;
  back.Deserialise(ArchiveOf(body));
  EXPECT_EQ(back.Count(), 2);
  EXPECT_EQ(back.GetSiteNumber(Id(3)), 2);

  Bytes twice = body;
  // Overwrites the second identifier with the first, so the same site would hold both numbers 1
  // and 2.
  std::memcpy(twice.data() + 18, &seven, 16);
  Bytes many = body;
  // The count claims three identifiers while the bytes hold two.
  many[1] = 3;
  for (const Bytes& bad : {twice, many}) {
    SiteIdMap m;
    EXPECT_THROW(m.Deserialise(ArchiveOf(bad)), IException);
    // A failed read must leave the map empty, without the entries read before the bad one.
    EXPECT_EQ(m.Count(), 0);
  }
}

}  // namespace
}  // namespace orvo::test
