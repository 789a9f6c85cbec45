#include "ovPersistStore/PersistStore.h"

#include <cstdint>
#include <new>
#include <vector>

#include "ovObject/CSpace.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/Reflection.h"
#include "ovObject/ReflectionExceptions.h"
#include "ovObject/ThreadState.h"
#include "ovPersistStore/AsyncLoad.h"
#include "ovPersistStore/DirtyObjectSetWriter.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/PersistStoreTxn.h"
#include "ovPersistStore/Pref.h"
#include "ovPersistStore/StoreFormat.h"
#include "ovPersistStore/StoreTransaction.h"
#include "ovUtils/Assert.h"
#include "ovUtils/Trace.h"

namespace orvo {

namespace {

constexpr int32 kRootMetadataSchema = 2;
constexpr int32 kPSpaceRegistrySchema = 1;

// Whether the store file holds any element of a caller's seid space: the
// packet map's nodes are walked down from the root (level 7) to the leaves
// (level 0), whose children are the elements, until one is found.
constexpr int32 kPacketMapLevels = 8;
bool HoldsAnyElement(ILogStructuredStore& lss, Seid node, int32 levelsLeft) {
  std::vector<Seid> children;
  if (!lss.GetChildSeids(children, node.low, node.high, false)) return false;
  if (levelsLeft == 1) return !children.empty();
  for (const Seid& c : children)
    if (HoldsAnyElement(lss, c, levelsLeft - 1)) return true;
  return false;
}

bool ListsInterface(const ReflectedClass& c, const ReflectedInterface& i) {
  for (ssize32 k = 0; k < c.GetNumInterfaces(); ++k)
    if (CompareCStrWithSubString(c.GetInterfaceName(k), i.GetName()) == 0) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// The registry of persistent spaces

ssize_t PSpaceRegistry::GetCount() {
  std::lock_guard lock(mutex_);
  return static_cast<ssize_t>(entries_.size());
}

void PSpaceRegistry::Serialise(Archive& ar) {
  std::lock_guard lock(mutex_);
  ar.WriteCompactUInt32(kPSpaceRegistrySchema);
  WriteNamedOids(ar, entries_, [](const Entry& e, OID& oid) {
    oid = e.rootsOid;
    return e.stored;
  });
}

InputArchive PSpaceRegistry::Deserialise(InputArchive in) {
  int32 schema = 0;
  in = ReadSchemaVersion(in, kPSpaceRegistrySchema, schema);
  std::map<xstring, Entry> entries;
  in = ReadNamedOids(in, [&](xstring name, OID roots) { entries[std::move(name)] = Entry{roots, true, nullptr}; });
  std::lock_guard lock(mutex_);
  entries_ = std::move(entries);
  return in;
}

// ---------------------------------------------------------------------------
// Opening and closing

PersistStore* OpenPersistStore(const char* lssPath, EOpenMode openMode, const PersistStoreSettings& settings,
                               const LssEnvironment& environment) {
  auto* store = new PersistStore(settings);
  try {
    store->Open(lssPath, openMode, environment);
  } catch (...) {
    if (store->lss_ != nullptr) {
      // The error that stopped the opening is the one to report.
      try {
        store->lss_->Close();
      } catch (...) {
      }
    }
    delete store;
    throw;
  }
  return store;
}

PersistStore::PersistStore(const PersistStoreSettings& settings)
    : settings_(settings),
      loadQueue_(std::make_unique<AsyncJobQueue>(&LoadQueued)),
      installQueue_(std::make_unique<AsyncJobQueue>(&InstallQueued)) {}

PersistStore::~PersistStore() = default;

void PersistStore::Open(const char* lssPath, EOpenMode openMode, const LssEnvironment& environment) {
  clock_ = environment.clock != nullptr ? environment.clock : &SystemWaitClock();
  writer_ = std::make_unique<DirtyObjectSetWriter>(*this, *clock_);
  bool created = false;
  lss_ = OpenLSS(lssPath, settings_.deltasDirPath, created, openMode, settings_.lssSettings, environment);
  createdNew_ = created;
  if (createdNew_) {
    SetUpNew(true);
  } else if (bool renamed = false;
             ReadStoredElement(*lss_, gate_, kRootMetadataOid,
                               [&](InputArchive in) { ReadRootMetadata(in, renamed); })) {
    if (renamed) {
      // The renamed class-id map goes back at once, before anything is read
      // under it (a read-only store keeps it in memory).
      rootMetadataDirty_.store(true);
      if (!IsReadOnlyOpenMode(openMode)) WriteStoreElements(false);
    }
    const bool found = ReadStoredElement(*lss_, gate_, kPSpaceRegistryOid, [&](InputArchive in) {
      if (!registry_.Deserialise(in).AtEnd())
        throw CorruptLSSException("LSS is corrupt : the registry of persistent spaces is too long");
    });
    if (!found) throw CorruptLSSException("LSS is corrupt : the registry of persistent spaces is missing");
  } else if (IsReadOnlyOpenMode(openMode) || HoldsAnyElement(*lss_, kRootNodeSeid, kPacketMapLevels)) {
    throw CorruptLSSException("LSS is corrupt : the root metadata of the object store is missing");
  } else {
    // A crash cut the creation short before its first transaction: the file
    // holds nothing, and is set up as the new store it was to be. It stays
    // a file that was there (CreatedNew false): whether an existing store
    // that holds nothing may be given new data is its user's to decide.
    SetUpNew(false);
  }
  loadQueue_->Start();
  installQueue_->Start();
  if (settings_.startObjectDeletion) StartObjectDeletion();
}

void PersistStore::SetUpNew(bool newFile) {
  // The store's seid space and its first two seids, from the allocators
  // that later allocations of the space use: (0, 1) and (1, 1) on a new
  // file. A file whose creation was cut short after an allocation had been
  // check-pointed hands out others; the store's elements keep their places
  // all the same (writing them keeps the allocators past them).
  const uint32 high = lss_->AllocateSeidHigh();
  uint32 rootLow = kRootMetadataOid.low;
  uint32 registryLow = kRootMetadataOid.low;
  const bool fresh = lss_->AllocateSeidNear(rootLow, kStoreOidHigh) &&
                     lss_->AllocateSeidNear(registryLow, kStoreOidHigh) && high == kStoreOidHigh &&
                     rootLow == kRootMetadataOid.low && registryLow == kPSpaceRegistryOid.low;
  if (newFile) ovAssert(fresh);
  oidHigh_ = kStoreOidHigh;
  WriteStoreElements(true);
}

void PersistStore::Close() {
  {
    const auto lock = registry_.Lock();
    for (const auto& [name, entry] : registry_.Entries()) {
      if (!entry.InUse()) continue;
      xstring text("PersistStore::Close : the PSpace \"");
      text += name;
      text += "\" is open";
      throw ProgrammingErrorException(static_cast<xstring&&>(text));
    }
  }
  writer_->Stop();
  loadQueue_->Stop();
  installQueue_->Stop();
  ILogStructuredStore* lss = lss_;
  lss_ = nullptr;
  try {
    if (lss != nullptr) lss->Close();
  } catch (...) {
    delete this;
    throw;
  }
  delete this;
}

void PersistStore::InterposeLss(const std::function<ILogStructuredStore*(ILogStructuredStore* inner)>& wrap) {
  {
    const auto lock = registry_.Lock();
    for (const auto& [name, entry] : registry_.Entries())
      if (entry.InUse()) throw ProgrammingErrorException("PersistStore::InterposeLss : a PSpace is open");
  }
  lss_ = wrap(lss_);
}

void PersistStore::StartObjectDeletion() {
  if (writer_->IsRunning()) return;
  objectDeletionStarted_ = true;
  writer_->Start();
}

void PersistStore::RequireNoPSpaceLocked(const char* caller) {
  const auto lock = registry_.Lock();
  for (const auto& [name, entry] : registry_.Entries()) {
    if (entry.open == nullptr || !entry.open->GetCSpace()->IsLockedByCallingThread()) continue;
    xstring text(caller);
    text += " : called with the lock of the PSpace \"";
    text += name;
    text += "\" held";
    throw ProgrammingErrorException(static_cast<xstring&&>(text));
  }
}

void PersistStore::ForgetOpenPSpace(const xstring& name) {
  const auto lock = registry_.Lock();
  const auto it = registry_.Entries().find(name);
  if (it == registry_.Entries().end()) return;
  it->second.open = nullptr;
  // Nothing of a space whose first write never came is stored.
  if (!it->second.stored) registry_.Entries().erase(it);
}

void PersistStore::WriteAllDirtyObjectsToLss(bool flushToDisk) {
  if (!writer_->IsRunning()) return;
  RequireNoPSpaceLocked("PersistStore::WriteAllDirtyObjectsToLss");
  writer_->WriteAll(flushToDisk);
}

PersistStoreTxn* PersistStore::OpenTxn(const PSpaceLockMode* list, ssize32 n) {
  return new PersistStoreTxn(*this, list, n);
}

int32 PersistStore::GetDosPeriod() const { return writer_->GetPeriod(); }

void PersistStore::SetDosPeriod(int32 milliseconds) { writer_->SetPeriod(milliseconds); }

ssize_t PersistStore::GetNumPersistableObjects() {
  RequireNoPSpaceLocked("PersistStore::GetNumPersistableObjects");
  if (writer_->IsRunning()) writer_->WriteAll(false);
  LssStats stats;
  lss_->GetStats(stats);
  ssize_t stored = 0;
  {
    const auto lock = registry_.Lock();
    for (const auto& [name, entry] : registry_.Entries()) stored += entry.stored ? 1 : 0;
  }
  return static_cast<ssize_t>(stats.numSerialElements) - 2 * stored - 2;
}

// ---------------------------------------------------------------------------
// The root metadata

void PersistStore::ReadRootMetadata(InputArchive in, bool& renamed) {
  int32 schema = 0;
  in = ReadSchemaVersion(in, kRootMetadataSchema, schema);
  in = cids_.Deserialise(in, settings_.translationTable, renamed);
  uint32 high = 0;
  in = ReadScalar(in, high);
  if (!IsUserSeidHigh(high)) throw CorruptLSSException("LSS is corrupt : the object store's seid space is bad");
  oidHigh_ = high;
  if (schema >= 2) in = typeOpsIds_.Deserialise(in);
  if (!in.AtEnd()) throw CorruptLSSException("LSS is corrupt : the root metadata is too long");
}

void PersistStore::SerialiseRootMetadata(Archive& ar) {
  ar.WriteCompactUInt32(kRootMetadataSchema);
  cids_.Serialise(ar);
  ar.WriteScalar(oidHigh_);
  typeOpsIds_.Serialise(ar);
}

void PersistStore::WriteStoreElements(bool withRegistry) {
  // Serialised first: the registry's lock comes before the store file's
  // (the order of locks above), and a record whose serialisation fails is
  // never half written into the store.
  rootMetadataDirty_.store(false);
  if (withRegistry) registry_.SetDirty(false);
  try {
    ElementBatch batch;
    batch.Add(kRootMetadataOid, [&](Archive& ar) { SerialiseRootMetadata(ar); });
    if (withRegistry) batch.Add(kPSpaceRegistryOid, [&](Archive& ar) { registry_.Serialise(ar); });
    WriteInStoreTransaction(*lss_, [&](ILssTransaction& txn) { batch.WriteTo(txn); });
  } catch (...) {
    rootMetadataDirty_.store(true);
    if (withRegistry) registry_.SetDirty(true);
    throw;
  }
}

TypeOpsId PersistStore::GetTypeOpsId(const ReflectionByteCodeValue& description, const TypeOps* ops) {
  bool added = false;
  const TypeOpsId id = typeOpsIds_.GetOrAddTypeOpsId(description, ops, added);
  if (added) rootMetadataDirty_.store(true);
  return id;
}

// ---------------------------------------------------------------------------
// Object records

ptr<IPersistable> PersistStore::LoadObjectRecord(OID oid) {
  ptr<IPersistable> object;
  ReadStoredElement(*lss_, gate_, oid, [&](InputArchive in) {
    object = ReadObjectRecord(in.GetCursor(), in.GetEnd(), true, oid);
  });
  return object;
}

ptr<IPersistable> PersistStore::ReadObjectRecord(const octet* bytes, const octet* end, bool registerObject, OID oid) {
  // A stored record holds the store's own OID spaces, whatever translation
  // the thread has installed for what it reads from peers.
  OidHighDeserialiserScope localOids(nullptr);
  uint32 cid = 0;
  const InputArchive body = DecodeCompactUInt32(InputArchive(bytes, end), cid);
  if (cid == 0) return {};
  if (cid > static_cast<uint32>(INT32_MAX)) throw BadCidException(cid);
  const ReflectedClass& c = cids_.GetClass(static_cast<CID>(cid));
  const ReflectedInterface& persistable = IPersistable::GetReflectedInterface();
  if (&c != lastReadClass_.load(std::memory_order_relaxed)) {
    if (!ListsInterface(c, persistable) || c.CreateFn == nullptr) throw TypeMismatchException(&c, &persistable);
    lastReadClass_.store(&c, std::memory_order_relaxed);
  }
  if (registerObject) RequireThreadCSpace();

  const AnyInterface made = c.CreateFn();
  if (made.IsNull()) throw std::bad_alloc();
  const ptr<IObject> object = AsIObject(made);
  if (registerObject) RegisterGcObject(object);
  const ptr<IPersistable> po = QueryIPersistable(object);
  if (!po) {
    if (!registerObject) object.Destroy();
    throw TypeMismatchException(&c, &persistable);
  }
  InputArchive after;
  try {
    po.GetPersistObjState().oid = oid;
    after = po.Deserialise(body);
  } catch (...) {
    // A registered object is left to the collector, without its OID.
    po.GetPersistObjState().oid = OID{};
    if (!registerObject) object.Destroy();
    throw;
  }
  SetEvictableObjectSizeInBytes(object, static_cast<ssize32>(after.GetCursor() - body.GetCursor()));
  if (!after.AtEnd()) {
    {
      Tracer t;
      t.WriteCStr("Error deserialising object\n  oid: ");
      WriteOid(t, oid);
      t.WriteCStr("\n  cid: ");
      t.WriteUInt32(cid);
      t.WriteCStr("\n  size: ");
      t.WriteInt64(end - bytes);
      t.WriteCStr(" bytes\n  read: ");
      t.WriteInt64(after.GetCursor() - bytes);
      t.WriteCStr(" bytes\n  class: ");
      t.WriteCStr(c.GetName());
      t.Put('\n');
    }
    ovAssert(0);
  }
  return po;
}

void PersistStore::WriteObjectRecord(Archive& ar, ptr<IPersistable> object) {
  CidCache cache;
  WriteObjectRecord(ar, object, cache);
}

CID PersistStore::RecordClassId(ptr<IPersistable> object, CidCache& cache) {
  const ReflectedClass* c = object.GetReflectedClass();
  if (c == nullptr) throw ProgrammingErrorException("WriteObjectRecord : the object's class is not reflected");
  if (c != cache.c) {
    bool added = false;
    cache.cid = cids_.GetCid(*c, added);
    cache.c = c;
    if (added) rootMetadataDirty_.store(true);
  }
  return cache.cid;
}

void PersistStore::WriteObjectRecord(Archive& ar, ptr<IPersistable> object, CidCache& cache) {
  ar.WriteCompactUInt32(static_cast<uint32>(RecordClassId(object, cache)));
  const uint64 start = ar.GetPosition();
  object.Serialise(ar);
  const uint64 size = ar.GetPosition() - start;
  SetEvictableObjectSizeInBytes(AsIObject(object), size > INT32_MAX ? INT32_MAX : static_cast<ssize32>(size));
}

}  // namespace orvo
