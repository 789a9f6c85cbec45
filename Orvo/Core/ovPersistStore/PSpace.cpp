/*
 * Implements a named space of persistent objects: its table of resident objects, its roots, its
 * dirty set and its opening and closing. Binding an OID looks in the table first and reads the
 * store only when there is no entry. An object becomes persistent by getting an OID, a table entry
 * and a place in the dirty set, and the store's writer is then told that the space has work. The
 * space and its object space refer to each other, the latter through a pointer slot, which is how
 * the free functions get from an object to its space.
 */
#include "ovPersistStore/PSpace.h"

#include <exception>

#include "ovLss/LogStructuredStore.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/IObjectVisitor.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/Reflection.h"
#include "ovObject/ReflectionExceptions.h"
#include "ovObject/ThreadState.h"
#include "ovPersistStore/AsyncLoad.h"
#include "ovPersistStore/DirtyObjectSetWriter.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/PersistStoreTxn.h"
#include "ovPersistStore/StoreFormat.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/Assert.h"
#include "ovUtils/TextWriter.h"

namespace orvo {

namespace {

constexpr int32 kRootsSchema = 1;
// The collector period of a space's own object space.
constexpr int32 kPSpaceGcPeriodMs = 2000;
// Where an object space keeps the space it belongs to.
constexpr int32 kPSpaceSlot = 0;

bool IsDeletedObject(ptr<IPersistable> object) { return (AsIObject(object).GetSysState()->Flags & OSF_DELETED) != 0; }

[[noreturn]] void ThrowSeidSpaceOverflow() { throw CorruptLSSException("Serious error : Seid space overflow"); }

// The collector thread of a space's object space: the space and its object
// space are current, and a collection runs every period until the collector
// is stopped.
void PSpaceCollectorThread(void* space, CSpace* cspace) {
  // Both are set before the first collection, because code run by a collection may ask for the
  // thread's current space.
  SetThreadPSpace(static_cast<PSpace*>(space));
  SetThreadCSpace(cspace);
  while (cspace->WaitForNextCollection()) cspace->SynchronousGc();
}

}  // namespace

// ---------------------------------------------------------------------------
// Exceptions

void OpenPSpaceException::Write(TextWriter& w) const {
  // The open mode selects both halves of the message. Modes other than create and delete share the
  // default wording, and just OM_CREATE_NEW complains that the name exists.
  switch (openMode_) {
    case OM_CREATE_NEW:
      w.WriteCStr("Could not create new PSpace ");
      break;
    case OM_DELETE_EXISTING:
      w.WriteCStr("Could not delete existing PSpace ");
      break;
    default:
      w.WriteCStr("Could not open existing PSpace ");
      break;
  }
  w.Put('"');
  w.WriteUnformatted(name_.Data(), name_.Length());
  w.Put('"');
  w.WriteCStr(openMode_ == OM_CREATE_NEW ? ", a PSpace with that name already exists"
                                         : ", a PSpace with that name does not exist");
}

// ---------------------------------------------------------------------------
// The table of resident objects

ptr<IPersistable> PSpaceObjectTable::Find(OID oid) const {
  // An entry with a null Table is a load in flight, whose Object is the load's node and not an
  // object. Such an entry counts as absent here, whereas FindEntry returns it.
  const auto it = entries_.find(oid);
  if (it == entries_.end() || it->second.Table == nullptr) return {};
  return ptr<IPersistable>::FromAny(it->second);
}

bool PSpaceObjectTable::Insert(OID oid, ptr<IPersistable> object) { return entries_.emplace(oid, object).second; }

// The address is compared as well as the OID, so an object that never got the entry, or lost it,
// cannot remove the entry of the one that holds it.
void PSpaceObjectTable::Remove(OID oid, const void* object) {
  const auto it = entries_.find(oid);
  if (it != entries_.end() && it->second.Object == object) entries_.erase(it);
}

const AnyInterface* PSpaceObjectTable::FindEntry(OID oid) const {
  const auto it = entries_.find(oid);
  return it == entries_.end() ? nullptr : &it->second;
}

// Moves the resident objects and leaves loads in flight where they are. Where this table has an
// entry for the OID already, that entry stays, and the other table's is dropped all the same.
void PSpaceObjectTable::TakeEntriesOf(PSpaceObjectTable& other) {
  for (auto it = other.entries_.begin(); it != other.entries_.end();) {
    if (it->second.Table == nullptr) {
      ++it;
      continue;
    }
    entries_.insert(*it);
    it = other.entries_.erase(it);
  }
}

void PSpaceObjectTable::EnterPending(OID oid, DGIndepNodeForAsyncPref* node) {
  entries_.emplace(oid, AnyInterface{node, nullptr});
}

// Installs the object only while the node still holds the entry. If the node was removed in the
// meantime, the table stays unchanged.
void PSpaceObjectTable::Replace(OID oid, const DGIndepNodeForAsyncPref* node, ptr<IPersistable> object) {
  const auto it = entries_.find(oid);
  if (it != entries_.end() && it->second.Object == node) it->second = object;
}

void PSpaceObjectTable::Erase(OID oid, const DGIndepNodeForAsyncPref* node) { Remove(oid, node); }

void PSpaceObjectTable::AddPendingWork() {
  std::lock_guard lock(pendingMutex_);
  ++pendingWork_;
}

void PSpaceObjectTable::RemovePendingWork() {
  std::lock_guard lock(pendingMutex_);
  // The count is changed and the waiters are woken under the mutex that the wait uses, so a waiter
  // cannot miss the step to zero.
  if (--pendingWork_ == 0) noPendingWork_.notify_all();
}

void PSpaceObjectTable::WaitUntilNoPendingWork() {
  std::unique_lock lock(pendingMutex_);
  noPendingWork_.wait(lock, [this] { return pendingWork_ == 0; });
}

// ---------------------------------------------------------------------------
// Roots

void PSpaceRoots::Serialise(Archive& ar) const {
  ar.WriteCompactUInt32(kRootsSchema);
  WriteNamedOids(ar, roots, [](const PrefBase& root, OID& oid) {
    oid = root.GetOid();
    return true;
  });
  WriteOidAsPref(ar, deletionStateOid);
}

InputArchive PSpaceRoots::Deserialise(InputArchive in) {
  int32 schema = 0;
  in = ReadSchemaVersion(in, kRootsSchema, schema);
  // Roots are read into a local map and swapped in at the end, so a read that throws leaves the
  // present roots and the deletion state's OID untouched.
  std::map<xstring, PrefBase> read;
  in = ReadNamedOids(in, [&](xstring name, OID oid) { read[std::move(name)] = PrefBase(oid); });
  OID deletionState;
  in = ReadOidAsPref(in, deletionState);
  roots.swap(read);
  deletionStateOid = deletionState;
  return in;
}

// Reports what the collector must keep on the space's behalf. Besides the roots, these are the
// objects waiting to be written and those being written: one that nothing else refers to would
// otherwise be collected before its changes reach the store.
void PSpaceRoot::VisitObjects(IObjectVisitor& visitor) {
  for (const auto& [name, root] : space_.roots_.roots) root.VisitPref(visitor);
  std::lock_guard lock(space_.dirtyMutex_);
  for (const AnyInterface& object : space_.dirty_) visitor.Visit(object.Object, object.Table);
  for (const AnyInterface& object : space_.writing_) visitor.Visit(object.Object, object.Table);
}

// ---------------------------------------------------------------------------
// Opening and closing

PSpace::PSpace(PersistStore& store, const xstring& name, bool createdNew, OID rootsOid)
    : store_(&store),
      deletion_(createdNew),
      name_(name),
      createdNew_(createdNew),
      oidHigh_(store.GetStoreOidHigh()),
      affiliate_(rootsOid.low) {
  name_.CStr();
  // A new space has no roots element in the store yet, so its roots start out dirty.
  roots_.rootsOid = rootsOid;
  roots_.dirty = createdNew;
}

// The object space goes first, while the space is still whole and current, and the root object
// registered with it is deleted after. A space whose opening failed may have no object space, or
// may have handed a given one back; then just the root object is deleted.
PSpace::~PSpace() {
  if (cspace_ != nullptr) {
    {
      // Objects may reach their space while they go.
      PSpaceSwitch current(this);
      cspace_->Destroy();
    }
    cspace_ = nullptr;
  }
  delete gcRoot_;
}

void PSpace::SetUpCSpace(CSpace* given) {
  if (given != nullptr) {
    // Throws before cspace_ is set. The handler in Open then sees that this space never took the
    // object space, and leaves the slot, which names another space, as it is.
    if (given->GetPtrSlotArray()[kPSpaceSlot] != nullptr)
      throw ProgrammingErrorException("OpenPSpace : the object space belongs to a PSpace already");
    cspace_ = given;
  } else {
    cspace_ = new CSpace(kPSpaceGcPeriodMs, GCThreadFn{this, &PSpaceCollectorThread}, store_->GetClock());
  }
  cspace_->GetPtrSlotArray()[kPSpaceSlot] = this;
}

// Builds the space with its object space current and locked exclusively. A new space just reserves
// an OID for its deletion state, while an existing one reads its two elements. On success the
// space owns the object space, even one that the caller gave.
PSpace* PSpace::Open(PersistStore& store, const xstring& name, bool createdNew, CSpace* cspace, OID rootsOid) {
  auto* space = new PSpace(store, name, createdNew, rootsOid);
  try {
    space->SetUpCSpace(cspace);
    CSpaceSwitch currentCSpace(space->cspace_);
    PSpaceSwitch currentPSpace(space);
    CSpaceLock lock(space->cspace_, ECSpaceLockMode::Exclusive);
    space->gcRoot_ = new PSpaceRoot(*space);
    space->cspace_->RegisterNonGcObject(space->gcRoot_->AsIObject());
    space->cspace_->AddGcRoot(space->gcRoot_->AsIObject());
    if (createdNew) {
      // The low goes in as the wished position and comes back as the one obtained. It starts at
      // the low of the roots element, so the two elements of a space get neighbouring ids where
      // possible.
      uint32 low = space->affiliate_;
      if (!store.GetLss()->AllocateSeidNear(low, space->oidHigh_)) ThrowSeidSpaceOverflow();
      space->roots_.deletionStateOid = OID{low, space->oidHigh_};
    } else {
      space->ReadElements();
    }
  } catch (...) {
    // The lock and the switches of the try block are released by now. Clearing cspace_ keeps the
    // destructor from destroying the caller's object space; one made by SetUpCSpace is destroyed
    // with the space.
    if (space->cspace_ == cspace && cspace != nullptr) {
      // The caller keeps an object space that it gave.
      if (space->gcRoot_ != nullptr) cspace->RemoveGcRoot(space->gcRoot_->AsIObject());
      cspace->GetPtrSlotArray()[kPSpaceSlot] = nullptr;
      space->cspace_ = nullptr;
    }
    delete space;
    throw;
  }
  return space;
}

void PSpace::ReadElements() {
  ILogStructuredStore& lss = *store_->GetLss();
  // Each element must exist and be consumed to its last byte: a missing one throws as a dangling
  // OID, and leftover bytes count as corruption.
  const auto read = [&](OID oid, const char* tooLong, auto&& parse) {
    const bool found = ReadStoredElement(lss, store_->GetElementGate(), oid, [&](InputArchive in) {
      if (!parse(in).AtEnd()) throw CorruptLSSException(tooLong);
    });
    if (!found) throw DerefDanglingOidException(oid);
  };
  // The roots come first because they hold the OID under which the deletion state is then read.
  read(roots_.rootsOid, "LSS is corrupt : the roots element of a PSpace is too long",
       [&](InputArchive in) { return roots_.Deserialise(in); });
  read(roots_.deletionStateOid, "LSS is corrupt : the deletion state of a PSpace is too long",
       [&](InputArchive in) { return deletion_.Deserialise(in); });
}

// The steps depend on their order: graph nodes are evicted under the lock, pending work runs out,
// the dirty objects are written, and only then does the store forget the name. The space deletes
// itself, so the pointer is dead after this call, even when it throws.
void PSpace::Close() {
  PersistStore& store = *store_;
  store.RequireNoPSpaceLocked("PSpace::Close");
  {
    CSpaceSwitch currentCSpace(cspace_);
    PSpaceSwitch currentPSpace(this);
    CSpaceLock lock(cspace_, ECSpaceLockMode::Exclusive);
    cspace_->EvictAllDgsNodes();
  }
  table_.WaitUntilNoPendingWork();
  // A failed write is kept and thrown again at the very end, so that the space is closed and its
  // memory released in either case.
  const std::exception_ptr failure = store.GetWriter().WriteAndForget(*this);
  store.ForgetOpenPSpace(name_);
  // The calling thread must not keep pointers to a space and an object space that are about to go.
  if (GetThreadPSpace() == this) SetThreadPSpace(nullptr);
  if (GetThreadCSpace() == cspace_) SetThreadCSpace(nullptr);
  delete this;
  if (failure) std::rethrow_exception(failure);
}

void PSpace::WriteDirtyObjectsToLss(bool flushToDisk) {
  store_->RequireNoPSpaceLocked("PSpace::WriteDirtyObjectsToLss");
  store_->GetWriter().WritePSpace(*this, flushToDisk);
}

// ---------------------------------------------------------------------------
// Binding

ptr<IPersistable> PSpace::FindOrLoad(OID oid) {
  // Three cases follow: a resident object is returned at once, a load in flight is waited for, and
  // without an entry the record is read. Objects marked as deleted are returned too, so callers
  // that must not see them filter the result.
  const AnyInterface* entry = table_.FindEntry(oid);
  if (entry != nullptr && entry->Table != nullptr) return ptr<IPersistable>::FromAny(*entry);
  // A loaded object registers with the thread's object space: this one's.
  CSpaceSwitch currentCSpace(cspace_);
  PSpaceSwitch currentPSpace(this);
  // A load in flight: its object, rather than a second read.
  if (entry != nullptr) return static_cast<DGIndepNodeForAsyncPref*>(entry->Object)->WaitAndInstall();
  const ptr<IPersistable> loaded = store_->LoadObjectRecord(oid);
  // A missing record leaves no entry, so a later call for the same OID asks the store again.
  if (loaded) table_.Insert(oid, loaded);
  return loaded;
}

ptr<IPersistable> PSpace::BindObject(OID oid) {
  const ptr<IPersistable> object = TryBindObject(oid);
  if (!object) throw DerefDanglingOidException(oid);
  return object;
}

// An object marked as deleted is treated like a missing one, although it may still be in the
// table. BindObject builds on this and throws in both cases.
ptr<IPersistable> PSpace::TryBindObject(OID oid) {
  const ptr<IPersistable> object = FindOrLoad(oid);
  return object && !IsDeletedObject(object) ? object : ptr<IPersistable>();
}

ptr<IPersistable> PSpace::BindObjectIfMemoryResident(OID oid) {
  // Reads nothing from the store and waits for nothing: a load in flight gives a null result.
  const ptr<IPersistable> object = table_.Find(oid);
  return object && !IsDeletedObject(object) ? object : ptr<IPersistable>();
}

// Loads an object without returning it through the deletion check of the bind methods, so the
// result may be marked as deleted. The space's own lock is held throughout, which keeps the
// table's answer valid until the new entry is made.
ptr<IPersistable> PSpace::MakeMemoryResident(OID oid) {
  CSpaceLock own(cspace_, ECSpaceLockMode::Exclusive);
  if (table_.FindEntry(oid) != nullptr) return FindOrLoad(oid);
  // The record is read into a temporary object space with its own lock. If the read fails or finds
  // nothing, whatever it created stays out of the space's object space; otherwise the objects are
  // transferred before the table learns of the new one.
  CSpace temporary;
  ptr<IPersistable> loaded;
  {
    CSpaceSwitch currentCSpace(&temporary);
    PSpaceSwitch currentPSpace(this);
    CSpaceLock lock(&temporary, ECSpaceLockMode::Exclusive);
    loaded = store_->LoadObjectRecord(oid);
  }
  if (!loaded) return {};
  TransferCSpace(&temporary, cspace_);
  table_.Insert(oid, loaded);
  return loaded;
}

// ---------------------------------------------------------------------------
// Making objects persistent

OID PSpace::AllocateOid(OidHigh high, bool useIncremental) {
  ILogStructuredStore& lss = *store_->GetLss();
  if (useIncremental) {
    const Seid seid = lss.AllocateSeid(high);
    return OID{seid.low, seid.high};
  }
  uint32 low = affiliate_;
  if (!lss.AllocateSeidNear(low, high)) ThrowSeidSpaceOverflow();
  return OID{low, high};
}

// Affects later allocations only; objects that have an OID keep it.
void PSpace::SetOidHighForOidAllocations(OidHigh high, bool useIncremental) {
  oidHigh_ = high;
  useIncrementalOids_ = useIncremental;
}

// The table entry comes first, so a taken OID leaves the object unchanged. The OID must be set
// before the object is marked, because marking ignores objects without one.
bool PSpace::EnterPersistent(ptr<IPersistable> object, OID oid) {
  if (!table_.Insert(oid, object)) return false;
  object.GetPersistObjState().oid = oid;
  MarkPersistableAsDirtyWithoutTrace(object);
  return true;
}

void PSpace::PersistReachable(ptr<IPersistable> object) {
  // Depth first with a stack of our own: a long chain of new objects must
  // not exhaust the thread's.
  struct Allocator final : IPrefVisitor {
    PSpace& space;
    std::vector<ptr<IPersistable>> stack;
    explicit Allocator(PSpace& s) : space(s) {}
    void VisitPref(PrefBase& p) override {
      const ptr<IPersistable> target = p.GetUnpersistedObject();
      // Objects that have an OID are passed over, which ends the walk on cycles. If A refers to B
      // and B back to A and C, visiting A enters B, and visiting B skips A and enters C. What lies
      // behind an object that was persistent before is not searched.
      if (!target || !GetOid(target).IsNull()) return;
      const OID oid = space.AllocateOid(space.oidHigh_, space.useIncrementalOids_);
      if (!space.EnterPersistent(target, oid)) {
        ovAssert(!"a new OID has an entry");
        return;
      }
      stack.push_back(target);
    }
  } allocator(*this);
  // The starting object is visited whatever its state and gets no OID here; that is the caller's
  // part.
  allocator.stack.push_back(object);
  while (!allocator.stack.empty()) {
    const ptr<IPersistable> next = allocator.stack.back();
    allocator.stack.pop_back();
    next.VisitPrefs(allocator);
  }
}

// With trace, the new objects reachable from this one become persistent too. Without it they stay
// as they are, and so does an object that already has an OID.
void PSpace::MakeObjectPersistTraced(ptr<IPersistable> object, bool trace) {
  if (!object) return;
  const OID had = GetOid(object);
  ovAssert(had.IsNull());
  if (!had.IsNull()) return;
  const OID oid = AllocateOid(oidHigh_, useIncrementalOids_);
  if (!EnterPersistent(object, oid)) {
    ovAssert(!"a new OID has an entry");
    return;
  }
  if (trace) PersistReachable(object);
}

void PSpace::MakeObjectPersist(OidLow affiliate, ptr<IPersistable> object) {
  // The affiliate stays in force after this call, so later allocations are sought near it as well.
  affiliate_ = affiliate;
  MakeObjectPersistTraced(object, false);
}

// Enters an object under an OID chosen by the caller. The refusals come before anything is
// changed: a null object, a high outside the user range, an object with an OID, even the same one,
// a resident object under the OID, or a stored record.
bool PSpace::MakeObjectPersistWithGivenOID(ptr<IPersistable> object, OID oid, bool trace) {
  if (!object || !IsUserSeidHigh(oid.high)) return false;
  const OID had = GetOid(object);
  ovAssert(had.IsNull() || had == oid);
  if (!had.IsNull()) return false;
  // A resident object stays.
  const AnyInterface* entry = table_.FindEntry(oid);
  if (entry != nullptr && entry->Table != nullptr) return false;
  // The next write would replace what the store holds under the OID.
  if (store_->GetLss()->SerialElementExists(oid.low, oid.high)) return false;
  // A load in flight is given up in favour of the new object. Insert does not overwrite, so the
  // entry below succeeds only once the node's entry is gone.
  if (entry != nullptr) {
    CSpaceSwitch current(cspace_);
    static_cast<DGIndepNodeForAsyncPref*>(entry->Object)->Abandon();
  }
  if (!EnterPersistent(object, oid)) return false;
  if (trace) PersistReachable(object);
  return true;
}

MAsyncBind PSpace::AsyncBind2(OID oid) {
  // The node joins this space's dependency graph, where the space's lock
  // guards it.
  CSpaceSwitch current(cspace_);
  return AsyncBindInPSpace(*this, oid);
}

void PSpace::DeclareReachable(ptr<IPersistable> parent, ptr<IPersistable> child, bool trace) {
  if (!parent || !child) return;
  const OID parentOid = GetOid(parent);
  // Acts only on the step from a persistent parent to a child that is not yet persistent.
  if (parentOid.IsNull() || !GetOid(child).IsNull()) return;
  // Places the child near its parent: for a parent with low 100, the child's low is sought near
  // 100, unless OIDs are allocated incrementally.
  affiliate_ = parentOid.low;
  MakeObjectPersistTraced(child, trace);
}

void PSpace::MakeReachableObjectsPersist(ptr<IPersistable> object) {
  if (object) PersistReachable(object);
}

// ---------------------------------------------------------------------------
// The dirty set and the deletion queues

void PSpace::QueueForWriter() {
  {
    // The flag lets a space enter the writer's queue once, however many objects are marked
    // meanwhile. The writer is called after the mutex is released.
    std::lock_guard lock(dirtyMutex_);
    if (queued_) return;
    queued_ = true;
  }
  store_->GetWriter().QueueDirty(*this);
}

bool PSpace::IsQueuedForWriter() {
  std::lock_guard lock(dirtyMutex_);
  return queued_;
}

// The objects' OSF_DIRTY flags are not touched here. Objects marked after the swap gather in the
// emptied set.
std::vector<AnyInterface> PSpace::TakeDirtySet() {
  std::vector<AnyInterface> taken;
  std::lock_guard lock(dirtyMutex_);
  taken.swap(dirty_);
  return taken;
}

void PSpace::ReturnToDirtySet(std::vector<AnyInterface>& objects) {
  std::lock_guard lock(dirtyMutex_);
  // Returned objects go in front of those marked since, which keeps the order in which they became
  // dirty.
  dirty_.insert(dirty_.begin(), objects.begin(), objects.end());
  objects.clear();
}

// Objects taken out of the dirty set are listed here so that the space's collector root still
// reports them until EndWriting.
void PSpace::KeepWhileWriting(const std::vector<AnyInterface>& objects) {
  std::lock_guard lock(dirtyMutex_);
  writing_.insert(writing_.end(), objects.begin(), objects.end());
}

void PSpace::EndWriting() {
  std::lock_guard lock(dirtyMutex_);
  writing_.clear();
}

// Checking the dirty set and clearing the flag happen under one lock. An object added before makes
// this return false and the space stays queued; one added after finds the flag clear, and its
// marking queues the space anew.
bool PSpace::EndQueuedForWriter() {
  std::lock_guard lock(dirtyMutex_);
  if (!dirty_.empty() || roots_.dirty || deletion_.IsDirty() || deletion_.HasPending()) return false;
  queued_ = false;
  return true;
}

void PSpace::MarkPersistableAsDirtyWithoutTrace(ptr<IPersistable> object) {
  if (!object || GetOid(object).IsNull()) return;
  int32& flags = orvo::AsIObject(object).GetSysState()->Flags;
  // The flag keeps an object from standing in the dirty set twice. Objects without an OID were
  // turned away above, since there is nothing to write them under.
  if ((flags & OSF_DIRTY) != 0) return;
  flags |= OSF_DIRTY;
  {
    std::lock_guard lock(dirtyMutex_);
    dirty_.push_back(object);
  }
  QueueForWriter();
}

void PSpace::MarkRootsDirty() {
  roots_.dirty = true;
  QueueForWriter();
}

void PSpace::MarkDeletionStateDirty() {
  deletion_.SetDirty(true);
  QueueForWriter();
}

void PSpace::QueueSubTreeForDeletion(OID oid) {
  if (oid.IsNull()) return;
  // Only queues the work; the writer is told and the deletion happens later.
  deletion_.QueueSubTree(oid);
  QueueForWriter();
}

void PSpace::AsyncPermanentlyDeleteSubTree(ptr<IPersistable> object) { QueueSubTreeForDeletion(GetOid(object)); }

void PSpace::AsyncPermanentlyDeleteObject(ptr<IPersistable> object) {
  const OID oid = GetOid(object);
  if (oid.IsNull()) return;
  deletion_.QueueObject(oid);
  QueueForWriter();
}

void PSpace::SyncPermanentlyDeleteObject(ptr<IPersistable> object) {
  // An object without an OID has no record to delete.
  if (GetOid(object).IsNull()) return;
  // From here on the bind methods treat the object as missing, while the store learns of it when
  // the dirty set is written. If the object was dirty already, it is in the set and marking adds
  // nothing.
  orvo::AsIObject(object).GetSysState()->Flags |= OSF_DELETED;
  MarkPersistableAsDirtyWithoutTrace(object);
}

// ---------------------------------------------------------------------------
// Roots

ptr<IPersistable> PSpace::GetRoot(ConstStringZ name) {
  // An unknown name gives null without touching the store. The space is made current for the
  // dereference, which is not told which space to use.
  const auto it = roots_.roots.find(xstring(name));
  if (it == roots_.roots.end()) return {};
  PSpaceSwitch current(this);
  return DerefPref(it->second);
}

bool PSpace::AddRoot(ConstStringZ name, ptr<IPersistable> root) {
  // A name that is taken keeps its present root, and nothing is marked dirty.
  if (!roots_.roots.emplace(xstring(name), PrefBase(root)).second) return false;
  MarkRootsDirty();
  // An object that has an OID already (named a root a second time, or made
  // persistent before it is named) keeps it.
  if (GetOid(root).IsNull()) MakeObjectPersistTraced(root, true);
  return true;
}

bool PSpace::RemoveRoot(ConstStringZ name) {
  // Only the name is removed; no deletion of the object is queued.
  if (roots_.roots.erase(xstring(name)) == 0) return false;
  MarkRootsDirty();
  return true;
}

// ---------------------------------------------------------------------------
// Opening by name

namespace {

// Reserves or finds the name's entry, opens the space, and then publishes it in the entry, taking
// the registry's lock anew for each access.
PSpace* OpenPSpaceInRegistry(PersistStore* store, ConstStringZ name, int32 openMode, CSpace* cspace) {
  PSpaceRegistry& registry = store->GetPSpaceRegistry();
  const xstring key(name);
  // The entry is taken under the registry's lock and the space opened
  // outside it: opening takes the space's object-space lock, which comes
  // before the registry's (PersistStore.h).
  bool createdNew = false;
  OID rootsOid;
  {
    const auto lock = registry.Lock();
    auto& entries = registry.Entries();
    const auto it = entries.find(key);
    if (it == entries.end()) {
      if (openMode == OM_OPEN_EXISTING || openMode == OM_DELETE_EXISTING) throw OpenPSpaceException(openMode, key);
      uint32 low = 0;
      if (!store->GetLss()->AllocateSeidNear(low, store->GetStoreOidHigh())) ThrowSeidSpaceOverflow();
      rootsOid = OID{low, store->GetStoreOidHigh()};
      createdNew = true;
      PSpaceRegistry::Entry entry{rootsOid, false, nullptr};
      // The entry goes in before the space exists, so the name is taken while the lock is
      // released: a second OM_CREATE_NEW for it throws.
      entry.opening = true;
      entries.emplace(key, entry);
    } else {
      if (openMode == OM_CREATE_NEW) throw OpenPSpaceException(OM_CREATE_NEW, key);
      if (it->second.InUse()) {
        xstring text("OpenPSpace : the PSpace \"");
        text += key;
        text += "\" is open already";
        throw ProgrammingErrorException(static_cast<xstring&&>(text));
      }
      it->second.opening = true;
      rootsOid = it->second.rootsOid;
    }
  }
  PSpace* space = nullptr;
  try {
    space = PSpace::Open(*store, key, createdNew, cspace, rootsOid);
  } catch (...) {
    // Undoes the reservation: the entry of a new space disappears, so the name is free again,
    // while that of an existing space can be opened once more.
    const auto lock = registry.Lock();
    const auto it = registry.Entries().find(key);
    if (it != registry.Entries().end()) {
      if (createdNew) {
        registry.Entries().erase(it);
      } else {
        it->second.opening = false;
      }
    }
    throw;
  }
  const auto lock = registry.Lock();
  PSpaceRegistry::Entry& entry = registry.Entries().at(key);
  entry.opening = false;
  entry.open = space;
  return space;
}

}  // namespace

PSpace* OpenPSpace(PersistStore* store, ConstStringZ name, int32 openMode, CSpace* cspace) {
  PSpace* space = OpenPSpaceInRegistry(store, name, openMode, cspace);
  // Deletions a run before left unfinished go on at once.
  store->GetWriter().RegisterDeletionWork(*space);
  return space;
}

// ---------------------------------------------------------------------------
// Spaces of objects

PSpace* GetPSpaceOfCSpace(CSpace* space) {
  return space ? static_cast<PSpace*>(space->GetPtrSlotArray()[kPSpaceSlot]) : nullptr;
}

PSpace* GetAssociatedPSpace(ptr<IObject> object) {
  return object ? GetPSpaceOfCSpace(object.GetSysState()->Space) : nullptr;
}

// Both objects must have a space for the answer to be true: an object without one differs from
// nothing.
bool ObjectsBelongToDifferentPSpaces(ptr<IObject> a, ptr<IObject> b) {
  PSpace* pa = GetAssociatedPSpace(a);
  PSpace* pb = GetAssociatedPSpace(b);
  return pa && pb && pa != pb;
}

PersistStore* GetAssociatedPersistStore(ptr<IObject> object) {
  PSpace* space = GetAssociatedPSpace(object);
  return space ? space->GetPersistStore() : nullptr;
}

ILogStructuredStore* GetAssociatedLss(ptr<IObject> object) {
  PersistStore* store = GetAssociatedPersistStore(object);
  return store ? store->GetLss() : nullptr;
}

// Two spaces of one store give false here, although ObjectsBelongToDifferentPSpaces gives true for
// them.
bool ObjectsBelongToDifferentPersistStores(ptr<IObject> a, ptr<IObject> b) {
  PersistStore* sa = GetAssociatedPersistStore(a);
  PersistStore* sb = GetAssociatedPersistStore(b);
  return sa && sb && sa != sb;
}

namespace {

// Gives null for a null object or one outside any space, which turns the free functions below into
// no-ops for it.
PSpace* SpaceOf(ptr<IPersistable> object) { return object ? GetAssociatedPSpace(AsIObject(object)) : nullptr; }

}  // namespace

void MarkPersistentAsDirtyWithoutTrace(ptr<IPersistable> object) {
  if (PSpace* space = SpaceOf(object)) space->MarkPersistableAsDirtyWithoutTrace(object);
}

void DeclareReachable(ptr<IPersistable> parent, ptr<IPersistable> child, bool trace) {
  if (PSpace* space = SpaceOf(parent)) space->DeclareReachable(parent, child, trace);
}

void AsyncPermanentlyDeleteSubTree(ptr<IPersistable> object) {
  if (PSpace* space = SpaceOf(object)) space->AsyncPermanentlyDeleteSubTree(object);
}

void AsyncPermanentlyDeleteObject(ptr<IPersistable> object) {
  if (PSpace* space = SpaceOf(object)) space->AsyncPermanentlyDeleteObject(object);
}

void SyncPermanentlyDeleteObject(ptr<IPersistable> object) {
  if (PSpace* space = SpaceOf(object)) space->SyncPermanentlyDeleteObject(object);
}

void OnGarbageCollectPersistable(ptr<IPersistable> object) {
  // A failed read leaves its object registered without an OID: only the
  // entry of this very object goes.
  if (PSpace* space = SpaceOf(object)) space->GetObjectTable().Remove(GetOid(object), object.Object);
}

// ---------------------------------------------------------------------------
// Roots of the thread's space

ptr<IPersistable> GetPSpaceRoot(ConstStringZ name) { return RequireThreadPSpace("GetPSpaceRoot").GetRoot(name); }

bool AddPSpaceRoot(ConstStringZ name, ptr<IPersistable> root) {
  return RequireThreadPSpace("AddPSpaceRoot").AddRoot(name, root);
}

bool RemovePSpaceRoot(ConstStringZ name) { return RequireThreadPSpace("RemovePSpaceRoot").RemoveRoot(name); }

// Returns the named root, creating it on first use. An existing root must be of exactly this
// class: for another class, a derived one included, the result is null and the root is not
// replaced.
ptr<IPersistable> BootstrapPSpaceRoot(const ReflectedClass& c, ConstStringZ name) {
  PSpace& space = RequireThreadPSpace("BootstrapPSpaceRoot");
  if (space.GetRoots().roots.count(xstring(name)) != 0) {
    const ptr<IPersistable> root = space.GetRoot(name);
    return root && root.GetReflectedClass() == &c ? root : ptr<IPersistable>();
  }
  if (c.CreateFn == nullptr) throw ProgrammingErrorException("BootstrapPSpaceRoot : the class has no create function");
  const AnyInterface made = c.CreateFn();
  if (made.IsNull()) throw std::bad_alloc();
  const ptr<IObject> object = AsIObject(made);
  // Registered before the query below can throw, so the collector knows the object even if it
  // turns out not to be persistable.
  RegisterGcObject(object);
  const ptr<IPersistable> root = QueryIPersistable(object);
  if (!root) throw TypeMismatchException(&c, &IPersistable::GetReflectedInterface());
  // Creation runs before the root is added, so objects that OnCreate attaches are found by
  // AddRoot's trace and become persistent with it.
  root.OnCreate(true);
  space.AddRoot(name, root);
  return root;
}

ptr<IPersistable> BootstrapAppVersionRoot(const ReflectedClass& c) {
  PersistStoreTxn* txn = OpenPSpaceTxn(ECSpaceLockMode::Exclusive);
  ptr<IPersistable> root;
  try {
    root = BootstrapPSpaceRoot(c, "AppVersion");
    // The collector root is added inside the transaction, so the object stays in memory after the
    // transaction closes. The transaction is closed on both the normal and the throwing path.
    if (root) AddGcRoot(AsIObject(root));
  } catch (...) {
    ClosePSpaceTxn(txn);
    throw;
  }
  ClosePSpaceTxn(txn);
  return root;
}

}  // namespace orvo
