#include "ovOperation/WorkingSet.h"

#include <atomic>
#include <new>

#include "ovLss/LogStructuredStore.h"
#include "ovOperation/OperationRecords.h"
#include "ovOperation/SiteIdMap.h"
#include "ovOperation/WorkingSetMgr.h"
#include "ovOperation/gen/CompOps.h"
#include "ovOperation/gen/GSN.h"
#include "ovOperation/gen/RodOidHighs.h"
#include "ovOperation/gen/SiteIdMap.h"
#include "ovOperation/gen/UTRoot.h"
#include "ovOperation/gen/WorkingSet.h"
#include "ovOperation/gen/WorkingSetMachine.h"
#include "ovOperation/gen/WorkingSetMgr.h"
#include "ovPersistStore/OidSpaceMap.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/Assert.h"
#include "ovUtils/Guid.h"

namespace orvo {

namespace {

// The source and its context are set together by tests, before any use.
std::atomic<IdentifierSource> identifierSource{nullptr};
std::atomic<void*> identifierContext{nullptr};

constexpr int32 kSchema = 5;

// The object a reference names, checked to be of the class the record
// describes: a stored reference to another class is corrupt data.
template <class C>
C& DerefAs(const PrefBase& p, const ReflectedClass& record) {
  if (!p.IsSet()) throw DerefNullPrefException();
  const ptr<IPersistable> o = DerefPref(p);
  if (!o || AsIObject(o).GetReflectedClass() != &record) history::ThrowCorruptMap("a working set names an object of the wrong class");
  return *static_cast<C*>(o.Object);
}

}  // namespace

Guid NewIdentifier() {
  if (const IdentifierSource source = identifierSource.load()) return source(identifierContext.load());
  return NewGuid();
}

void SetIdentifierSource(IdentifierSource source, void* context) {
  identifierContext.store(context);
  identifierSource.store(source);
}

OidSpaceGuid UTRootOidSpaceGuid() {
  OidSpaceGuid g;
  g.Data1 = 0xfab10000;
  const octet tail[8] = {0, 0, 'u', 't', 'r', 'o', 'o', 't'};
  for (int i = 0; i < 8; ++i) g.Data4[i] = tail[i];
  return g;
}

OidSpaceMap& WorkingSet::GetOidSpaceMap() const { return DerefAs<OidSpaceMap>(oidSpaceMap, GetReflectedClass_OidSpaceMap()); }
SiteIdMap& WorkingSet::GetSiteIdMap() const { return DerefAs<SiteIdMap>(siteIdMap, GetReflectedClass_SiteIdMap()); }
CompOps& WorkingSet::GetCompOps() const { return DerefAs<CompOps>(compOps, GetReflectedClass_CompOps()); }
UTRoot& WorkingSet::GetUTRoot() const { return DerefAs<UTRoot>(utRoot, GetReflectedClass_UTRoot()); }

void WorkingSet::OnCreate(bool) {
  auto* spaces = new OidSpaceMap();
  RegisterGcObject(spaces->AsIObject());
  oidSpaceMap = PrefBase(spaces->AsIPersistable());
  siteIdMap = PrefBase(history::NewRecord<SiteIdMap>()->AsIPersistable());
  compOps = PrefBase(history::NewRecord<CompOps>()->AsIPersistable());

  // Every replica's UTRoot is the same object: {0, the UTRoot space}.
  const OidHigh h = spaces->GetOrAllocateOidHigh(UTRootOidSpaceGuid());
  const AnyInterface made = UTRoot::Create();
  if (made.IsNull()) throw std::bad_alloc();
  RegisterGcObject(orvo::AsIObject(made));
  const ptr<IPersistable> root = QueryIPersistable(orvo::AsIObject(made));
  const bool entered = RequireThreadPSpace("WorkingSet::OnCreate").MakeObjectPersistWithGivenOID(root, OID{0, h}, true);
  ovAssert(entered);
  utRoot = PrefBase(root);

  EnsureSite();
}

void WorkingSet::EnsureSite() {
  if (siteChecked) return;
  PSpace& space = RequireThreadPSpace("WorkingSet::EnsureSite");
  OidSpaceMap& spaces = GetOidSpaceMap();
  SiteIdMap& sites = GetSiteIdMap();
  siteChecked = true;
  const int32 m = space.GetPersistStore()->GetLss()->GetMSSN();
  if (m == siteMssn) return;
  siteMssn = m;
  siteNumber = sites.GetSiteNumber(NewIdentifier());
  gsn = 0;
  oidSpaceGuid = NewIdentifier();
  ownOidHigh = spaces.GetOrAllocateOidHigh(oidSpaceGuid);
  rodOidHigh = 0;
  if (mgrSlot >= 0) {
    // Objects this site creates from now on live in the new space: they
    // belong to this working set at once, not only after its next delta.
    GetWorkingSetMgr().MapOidHigh(ownOidHigh, mgrSlot);
    spaces.ForgetRecordedHigh(ownOidHigh);
  }
  MarkDirty();
}

void WorkingSet::AttachMachine(WorkingSetMachine* m, bool dataSetMaster) {
  if (machine != nullptr) throw ProgrammingErrorException("WorkingSet::AttachMachine : the working set is open already");
  WorkingSetMgr& mgr = GetWorkingSetMgr();
  if (mgrSlot < 0) {
    OidSpaceMap& spaces = GetOidSpaceMap();
    const RodOidHighs& rod = GetCompOps().GetRodOidHighs();
    if (dataSetMaster) dataSetId = NewIdentifier();
    mgrSlot = mgr.NewSlot();
    MarkDirty();
    for (const OidHigh h : spaces.GetOidHighs()) mgr.MapOidHigh(h, rod.Contains(h) ? -1 : mgrSlot);
    spaces.TakeRecordedHighs();
  } else if (mgrSlot >= mgr.GetSlotCount()) {
    history::ThrowCorruptMap("a working set's slot is not one of its manager's");
  } else {
    // A space of the working set's map that no working set owns: one an
    // earlier build met in a message that applied nothing and so never
    // registered (every later record of its objects was refused).
    const RodOidHighs& rod = GetCompOps().GetRodOidHighs();
    int32 slot = 0;
    for (const OidHigh h : GetOidSpaceMap().GetOidHighs())
      if (!mgr.FindSlot(h, slot)) mgr.MapOidHigh(h, rod.Contains(h) ? -1 : mgrSlot);
  }
  mgr.SetMachine(mgrSlot, m);
  machine = m;
}

void WorkingSet::DetachMachine() {
  if (mgrSlot >= 0) GetWorkingSetMgr().SetMachine(mgrSlot, nullptr);
  machine = nullptr;
}

void WorkingSet::RegisterNewOidSpaces() {
  if (mgrSlot < 0) return;
  const RodOidHighs& rod = GetCompOps().GetRodOidHighs();
  WorkingSetMgr& mgr = GetWorkingSetMgr();
  for (const OidHigh h : GetOidSpaceMap().TakeRecordedHighs()) mgr.MapOidHigh(h, rod.Contains(h) ? -1 : mgrSlot);
}

OidHigh WorkingSet::NewRodOidSpace(RunStamp stamp) {
  OidSpaceMap& spaces = GetOidSpaceMap();
  RodOidHighs& rod = GetCompOps().GetRodOidHighs();
  const OidHigh h = spaces.GetOrAllocateOidHigh(NewIdentifier());
  MarkDirty();
  GetWorkingSetMgr().MapOidHigh(h, -1);
  rod.Add(stamp, h);
  // Only this space is registered here: spaces met in received data and
  // not yet registered stay listed.
  spaces.ForgetRecordedHigh(h);
  return h;
}

OID WorkingSet::AllocateRodOid() {
  if (rodOidHigh == 0) {
    EnsureSite();
    rodOidHigh = NewRodOidSpace(RunStamp{siteNumber, gsn});
  }
  return RequireThreadPSpace("WorkingSet::AllocateRodOid").AllocateOid(rodOidHigh, true);
}

void WorkingSet::VisitObjects(IObjectVisitor& v) {
  for (PrefBase* p : {&oidSpaceMap, &siteIdMap, &compOps, &utRoot}) p->VisitPref(v);
}

void WorkingSet::VisitPrefs(IPrefVisitor& v) {
  for (PrefBase* p : {&oidSpaceMap, &siteIdMap, &compOps, &utRoot}) v.VisitPref(*p);
}

// Items in order (compact unless said otherwise), with the schema from
// which each is read:
//   1 schema                      1
//   2 oidSpaceGuid, 16 bytes      1
//   3 ownOidHigh, 4 bytes         1
//   4 siteNumber                  1
//   5 oidSpaceMap, siteIdMap      1
//   7 reservedTime                1
//   8 reservedBytes: count, bytes 1
//   9 compOps, utRoot             1
//  11 reservedCount, gsn          1
//  13 rodOidHigh, 4 bytes         2
//  14 mgrSlot, 4 bytes            3
//  15 dataSetId, 16 bytes         4
//  16 siteMssn, 4 bytes           5
void WorkingSet::Serialise(Archive& ar) {
  ar.WriteCompactUInt32(kSchema);
  ar.WriteBytes16(&oidSpaceGuid);
  ar.WriteScalar(ownOidHigh);
  ar.WriteCompactUInt32(static_cast<uint32>(siteNumber));
  SerialisePref(ar, oidSpaceMap);
  SerialisePref(ar, siteIdMap);
  SerialiseVectorTime(ar, reservedTime);
  ar.WriteCompactUInt32(static_cast<uint32>(reservedBytes.size()));
  ar.WriteBuffer(reservedBytes.data(), reservedBytes.size());
  SerialisePref(ar, compOps);
  SerialisePref(ar, utRoot);
  ar.WriteCompactUInt32(static_cast<uint32>(reservedCount));
  ar.WriteCompactUInt32(static_cast<uint32>(gsn));
  ar.WriteScalar(rodOidHigh);
  ar.WriteInt32(mgrSlot);
  ar.WriteBytes16(&dataSetId);
  ar.WriteInt32(siteMssn);
}

InputArchive WorkingSet::Deserialise(InputArchive in) {
  int32 version = 0;
  in = ReadSchemaVersion(in, kSchema, version);
  in = ReadBytes(in, &oidSpaceGuid, sizeof oidSpaceGuid);
  in = ReadScalar(in, ownOidHigh);
  uint32 u = 0;
  in = DecodeCompactUInt32(in, u);
  siteNumber = static_cast<int32>(u);
  in = DeserialisePref(in, oidSpaceMap);
  in = DeserialisePref(in, siteIdMap);
  in = DeserialiseVectorTime(in, reservedTime);
  uint32 n = 0;
  in = DecodeCount(in, n, 1);
  reservedBytes.resize(n);
  in = ReadBytes(in, reservedBytes.data(), n);
  in = DeserialisePref(in, compOps);
  in = DeserialisePref(in, utRoot);
  in = DecodeCompactUInt32(in, u);
  reservedCount = static_cast<int32>(u);
  in = DecodeCompactUInt32(in, u);
  gsn = static_cast<GSN>(u);
  if (version >= 2) in = ReadScalar(in, rodOidHigh);
  if (version >= 3) {
    in = ReadInt32(in, mgrSlot);
    if (mgrSlot < -1) history::ThrowCorruptMap("a working set's manager slot is below -1");
  }
  if (version >= 4) in = ReadBytes(in, &dataSetId, sizeof dataSetId);
  if (version >= 5) in = ReadInt32(in, siteMssn);
  return in;
}

}  // namespace orvo
