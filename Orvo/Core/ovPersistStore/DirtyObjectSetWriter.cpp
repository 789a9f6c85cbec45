#include "ovPersistStore/DirtyObjectSetWriter.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>

#include "ovLss/LogStructuredStore.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/ThreadState.h"
#include "ovPersistStore/AsyncLoad.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/PersistStoreTxn.h"
#include "ovPersistStore/PrefVisitors.h"
#include "ovPersistStore/StoreFormat.h"
#include "ovPersistStore/StoreTransaction.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/Clock.h"
#include "ovUtils/Pace.h"
#include "ovUtils/ThreadName.h"
#include "ovUtils/Trace.h"
#include "ovUtils/WaitClock.h"

namespace orvo {

namespace {

constexpr const char* kWriterThreadName = "Dirty Object Set Writer";
// Each step deletes at least this many objects when that many are queued.
constexpr size_t kMinDeletionsPerStep = 10;

// The classes whose records are written from copies. Never destroyed: a
// store kept in a static object may write when it closes, after the statics
// made before it are gone (its long records would be written under the
// lock).
std::mutex copiersMutex;
std::vector<std::pair<const ReflectedClass*, RecordCopier>>& Copiers() {
  static auto* const copiers = new std::vector<std::pair<const ReflectedClass*, RecordCopier>>();
  return *copiers;
}

RecordCopier CopierOf(const ReflectedClass* c) {
  std::lock_guard lock(copiersMutex);
  for (const auto& [k, copier] : Copiers())
    if (k == c) return copier;
  return nullptr;
}

void TraceWriterFailure() {
  Tracer t;
  t << kWriterThreadName << ": Exception: ";
  WriteCurrentExceptionText(t);
  t << "\n";
}

}  // namespace

void RegisterRecordCopier(const ReflectedClass& c, RecordCopier copier) {
  std::lock_guard lock(copiersMutex);
  for (auto& [k, f] : Copiers()) {
    if (k != &c) continue;
    f = copier;
    return;
  }
  Copiers().emplace_back(&c, copier);
}

// ---------------------------------------------------------------------------
// One group's write: what it took from the spaces, so that a failure can
// put it back and a success can mark it written.

class DirtyObjectSetWriter::GroupWrite {
 public:
  // The batch is the writer's, emptied here and kept with its room for the
  // next write.
  GroupWrite(PersistStore& store, const std::vector<PSpace*>& group, ElementBatch& batch)
      : store_(store), group_(group), batch_(batch) {
    batch_.Clear();
  }
  GroupWrite(const GroupWrite&) = delete;
  GroupWrite& operator=(const GroupWrite&) = delete;

  // Serialises everything the group has to write; on failure, puts it all
  // back first.
  void Serialise() {
    try {
      for (PSpace* space : group_) SerialiseSpace(*space);
      SerialiseStoreElements();
    } catch (...) {
      Restore();
      throw;
    }
  }
  const ElementBatch& GetBatch() const { return batch_; }

  // After a failure: the objects are dirty again, and the spaces form one
  // group again, to be written together by the next write.
  void Restore() {
    for (size_t i = 1; i < group_.size(); ++i) JoinLockGroups(group_[0], group_[i]);
    for (Taken& t : taken_) {
      if (letGo_) {
        // Objects changed meanwhile are dirty again already.
        std::erase_if(t.objects,
                      [](const AnyInterface& o) { return (AsIObject(o).GetSysState()->Flags & OSF_DIRTY) != 0; });
        for (const AnyInterface& o : t.objects) AsIObject(o).GetSysState()->Flags |= OSF_DIRTY;
        if (t.wroteDeletionState) t.space->GetDeletionState().SetDirty(true);
        if (t.wroteRoots) t.space->GetRoots().dirty = true;
        t.space->EndWriting();
      }
      t.space->ReturnToDirtySet(t.objects);
    }
    if (!registered_.empty()) {
      const auto lock = store_.GetPSpaceRegistry().Lock();
      for (const xstring* name : registered_) store_.GetPSpaceRegistry().Entries()[*name].stored = false;
    }
    if (rootMetadataTaken_) store_.MarkRootMetadataDirty();
    if (registryTaken_) store_.GetPSpaceRegistry().SetDirty(true);
  }

  // Spaces whose work lists were empty and are not any more.
  const std::vector<PSpace*>& NewDeletionWork() const { return newDeletionWork_; }

  // After the store transaction committed.
  void Commit(DirtyObjectSetWriter& writer) {
    for (Taken& t : taken_) {
      PSpace& space = *t.space;
      if (letGo_) {
        space.EndWriting();
      } else {
        if (t.wroteDeletionState) space.GetDeletionState().SetDirty(false);
        if (t.wroteRoots) space.GetRoots().dirty = false;
        for (const AnyInterface& o : t.objects) AsIObject(o).GetSysState()->Flags &= ~OSF_DIRTY;
      }
      if (t.registering) space.SetRegistered();
      if (space.EndQueuedForWriter()) writer.Unqueue(space);
    }
    for (const Copied& c : copied_) SetEvictableObjectSizeInBytes(AsIObject(c.object), c.size);
  }

  // Records to write from copies (see RecordCopier).
  bool HasCopies() const { return !copied_.empty(); }

  // Under the locks: copies up to budget more steps of the records, less
  // what it copies from budget; answers whether every copy is complete.
  bool CopySome(int64& budget) {
    for (; copiedWhole_ < copied_.size(); ++copiedWhole_)
      if (!copied_[copiedWhole_].copy->CopySome(budget)) return false;
    return true;
  }

  // Under the locks, every copy complete: the steps changed since they
  // were copied, and up to budget of them copied again; without the locks,
  // those put in place.
  int64 StaleSteps() const {
    int64 n = 0;
    for (const Copied& c : copied_) n += c.copy->StaleSteps();
    return n;
  }
  void CatchUp(int64& budget) {
    for (Copied& c : copied_)
      if (budget > 0) c.copy->CatchUp(budget);
  }
  void Settle(int64 room) {
    for (Copied& c : copied_) c.copy->Settle(room);
  }

  // Under the locks, after they were let go while copying: takes again
  // what was marked dirty meanwhile, so that the write holds the group as
  // it is now. What the first take serialised of it is dropped from the
  // batch; the records written from copies are brought up to date by
  // FinishCopies (a record new to this write is copied whole there).
  void TakeAgain() {
    const std::size_t ops = batch_.GetCount();
    const std::size_t taken = taken_.size();
    for (PSpace* space : group_) SerialiseSpace(*space);
    SerialiseStoreElements();
    batch_.DropWrittenAgain(ops);
    LetGo(taken);
  }
  // Under the locks, every copy complete: each brought to what its record
  // holds now.
  void FinishCopies() {
    for (Copied& c : copied_) {
      int64 all = std::numeric_limits<int64>::max();
      c.copy->CopySome(all);
      c.copy->Finish();
    }
  }

  // Under the locks, before the writer lets go of them: what was taken (from
  // the take `from` on) is no longer dirty, so that a change made meanwhile
  // marks it again, and is kept alive until Commit or Restore.
  void LetGo(std::size_t from = 0) {
    letGo_ = true;
    for (std::size_t k = from; k < taken_.size(); ++k) {
      Taken& t = taken_[k];
      for (const AnyInterface& o : t.objects) AsIObject(o).GetSysState()->Flags &= ~OSF_DIRTY;
      if (t.wroteDeletionState) t.space->GetDeletionState().SetDirty(false);
      if (t.wroteRoots) t.space->GetRoots().dirty = false;
      t.space->KeepWhileWriting(t.objects);
    }
  }

  // Without the locks, once the batch is written (or failed): the copies
  // go, which for long histories free millions of copied nodes and their
  // change sets, for which the space's threads need not wait.
  void DropCopies() {
    for (Copied& c : copied_) c.copy.reset();
  }

  // Without the locks: the records copied, after the others.
  void WriteCopies() {
    for (Copied& c : copied_) {
      batch_.Add(c.oid, [&](Archive& ar) {
        ar.WriteCompactUInt32(static_cast<uint32>(c.cid));
        const uint64 start = ar.GetPosition();
        c.copy->Write(ar);
        const uint64 size = ar.GetPosition() - start;
        c.size = size > INT32_MAX ? INT32_MAX : static_cast<ssize32>(size);
      });
    }
  }

 private:
  struct Taken {
    PSpace* space;
    std::vector<AnyInterface> objects;
    bool wroteDeletionState = false;
    bool wroteRoots = false;
    bool registering = false;
  };

  void SerialiseSpace(PSpace& space) {
    CSpaceSwitch currentCSpace(space.GetCSpace());
    PSpaceSwitch currentPSpace(&space);
    Taken& t = taken_.emplace_back(Taken{&space, space.TakeDirtySet()});
    // The space's two elements, and the store's two after the last space;
    // a record's size as last written or read, else a guess (none for the
    // records written from copies, after the locks are let go).
    size_t bytes = 0;
    for (const AnyInterface& o : t.objects) {
      if (CopierOf(AsIObject(o).GetReflectedClass()) != nullptr) continue;
      const ssize32 last = AsIObject(o).GetSysState()->EvictableSize;
      bytes += 4 + static_cast<size_t>(last > 0 ? last : 28);
    }
    batch_.Reserve(t.objects.size() + 4, bytes);
    DeletionState& deletion = space.GetDeletionState();
    if (deletion.TakePendingIntoWork()) newDeletionWork_.push_back(&space);
    PSpaceRoots& roots = space.GetRoots();
    if (deletion.IsDirty()) {
      batch_.Add(roots.deletionStateOid, [&](Archive& ar) { deletion.Serialise(ar); });
      t.wroteDeletionState = true;
    }
    if (roots.dirty) {
      batch_.Add(roots.rootsOid, [&](Archive& ar) { roots.Serialise(ar); });
      t.wroteRoots = true;
    }
    for (const AnyInterface& o : t.objects) {
      const ptr<IPersistable> object = ptr<IPersistable>::FromAny(o);
      const OID oid = GetOid(object);
      // Taken again (TakeAgain): a record copied already is brought up to
      // date by its copy, unless it is deleted now.
      const auto copied = std::find_if(copied_.begin(), copied_.end(),
                                       [&](const Copied& c) { return c.object.Object == object.Object; });
      if ((AsIObject(object).GetSysState()->Flags & OSF_DELETED) != 0) {
        if (copied != copied_.end()) copied_.erase(copied);
        batch_.AddDeletion(oid);
      } else if (copied != copied_.end()) {
        continue;
      } else if (const RecordCopier copier = CopierOf(object.GetReflectedClass())) {
        copied_.push_back({object, oid, store_.RecordClassId(object, cids_), copier(object)});
      } else {
        batch_.Add(oid, [&](Archive& ar) { store_.WriteObjectRecord(ar, object, cids_); });
      }
    }
    t.registering = !space.IsRegistered();
  }

  // The registry lists the group's new spaces from this write on; the root
  // metadata (new class ids) and the registry go last.
  void SerialiseStoreElements() {
    PSpaceRegistry& registry = store_.GetPSpaceRegistry();
    for (const Taken& t : taken_) {
      if (!t.registering) continue;
      const auto lock = registry.Lock();
      PSpaceRegistry::Entry& entry = registry.Entries()[t.space->GetNameString()];
      if (entry.stored) continue;
      entry.stored = true;
      registered_.push_back(&t.space->GetNameString());
      registry.SetDirty(true);
    }
    if (store_.TakeRootMetadataDirty()) {
      rootMetadataTaken_ = true;
      batch_.Add(kRootMetadataOid, [&](Archive& ar) { store_.SerialiseRootMetadata(ar); });
    }
    if (registry.IsDirty()) {
      registry.SetDirty(false);
      registryTaken_ = true;
      batch_.Add(kPSpaceRegistryOid, [&](Archive& ar) { registry.Serialise(ar); });
    }
  }

  struct Copied {
    ptr<IPersistable> object;
    OID oid;
    CID cid;
    std::unique_ptr<RecordCopy> copy;
    ssize32 size = 0;
  };

  PersistStore& store_;
  const std::vector<PSpace*>& group_;
  std::vector<Taken> taken_;
  std::vector<Copied> copied_;
  std::size_t copiedWhole_ = 0;  // the first copy not complete (until TakeAgain)
  bool letGo_ = false;
  ElementBatch& batch_;
  PersistStore::CidCache cids_;
  std::vector<const xstring*> registered_;
  std::vector<PSpace*> newDeletionWork_;
  bool rootMetadataTaken_ = false;
  bool registryTaken_ = false;
};

// ---------------------------------------------------------------------------
// The writer

DirtyObjectSetWriter::DirtyObjectSetWriter(PersistStore& store, WaitClock& clock) : store_(store), clock_(clock) {}

DirtyObjectSetWriter::~DirtyObjectSetWriter() { Stop(); }

void DirtyObjectSetWriter::Start() {
  if (thread_.joinable()) return;
  wake_.Reset();
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
}

void DirtyObjectSetWriter::Stop() {
  if (!thread_.joinable()) return;
  stop_ = true;
  wake_.Set();
  thread_.join();
}

int32 DirtyObjectSetWriter::GetPeriod() const {
  std::lock_guard lock(periodMutex_);
  return periodMs_;
}

void DirtyObjectSetWriter::SetPeriod(int32 milliseconds) {
  {
    std::lock_guard lock(periodMutex_);
    periodMs_ = milliseconds;
  }
  wake_.Set();
}

bool DirtyObjectSetWriter::IsWaitingForWork() {
  std::lock_guard lock(dirtyListMutex_);
  return idle_;
}

bool DirtyObjectSetWriter::IdleUntilWork() {
  if (HasDeletionWork()) return false;
  {
    std::lock_guard lock(dirtyListMutex_);
    if (!dirtyList_.empty()) return false;
    idle_ = true;
  }
  // Woken by a space queued, deletion work, a new period or the stop.
  clock_.WaitFor(wake_, -1);
  int64 queuedAt;
  {
    std::lock_guard lock(dirtyListMutex_);
    idle_ = false;
    if (dirtyList_.empty()) return true;
    queuedAt = queuedAtMs_;
  }
  if (stop_) return true;
  // A period after the first space was queued (never later than a period
  // from now), until that time of the clock.
  const int64 now = clock_.NowMs();
  const int64 until = std::min(now, queuedAt) + GetPeriod();
  if (until > now) clock_.WaitUntil(wake_, until);
  return true;
}

void DirtyObjectSetWriter::Run() {
  SetThreadName(kWriterThreadName);
  while (!stop_) {
    if (!IdleUntilWork()) RunPeriod();
    if (stop_) break;
    std::lock_guard lock(writeMutex_);
    if (HasFailed()) continue;
    for (PSpace* space : CopyDirtyList()) {
      try {
        WriteLockGroup(*space, false, true);
      } catch (...) {
        TraceWriterFailure();
        if (HasFailed()) break;
      }
    }
  }
}

void DirtyObjectSetWriter::RunPeriod() {
  const int64 start = HighResClock::Now().m_ticks;
  const int64 periodStartMs = clock_.NowMs();
  // Deletions first, at least one step when there is work, until the
  // period is used up.
  for (;;) {
    {
      // Under the write mutex, a listed space cannot close.
      std::lock_guard lock(writeMutex_);
      PSpace* space = FirstOfDeletionList();
      if (space == nullptr || HasFailed()) break;
      try {
        DeletionStep(*space);
      } catch (...) {
        // Traced; the rest of this period's deletions wait for the next.
        TraceWriterFailure();
        break;
      }
    }
    if ((HighResClock::Now().m_ticks - start) / 10000 >= GetPeriod()) break;
    if (stop_) return;
  }
  // The rest of the period, on the writer's clock: until a period after
  // it began.
  const int64 until = periodStartMs + GetPeriod();
  if (until > clock_.NowMs()) clock_.WaitUntil(wake_, until);
}

std::vector<PSpace*> DirtyObjectSetWriter::CopyDirtyList() {
  std::lock_guard lock(dirtyListMutex_);
  return dirtyList_;
}

void DirtyObjectSetWriter::QueueDirty(PSpace& space) {
  std::lock_guard lock(dirtyListMutex_);
  if (std::find(dirtyList_.begin(), dirtyList_.end(), &space) != dirtyList_.end()) return;
  if (dirtyList_.empty()) queuedAtMs_ = clock_.NowMs();
  dirtyList_.push_back(&space);
  if (idle_) wake_.Set();
}

void DirtyObjectSetWriter::Unqueue(PSpace& space) {
  std::lock_guard lock(dirtyListMutex_);
  dirtyList_.erase(std::remove(dirtyList_.begin(), dirtyList_.end(), &space), dirtyList_.end());
}

// ---------------------------------------------------------------------------
// Deletion

void DirtyObjectSetWriter::AddToDeletionList(PSpace& space) {
  std::lock_guard lock(deletionListMutex_);
  if (std::find(deletionList_.begin(), deletionList_.end(), &space) == deletionList_.end())
    deletionList_.push_back(&space);
}

void DirtyObjectSetWriter::RemoveFromDeletionList(PSpace& space) {
  std::lock_guard lock(deletionListMutex_);
  deletionList_.erase(std::remove(deletionList_.begin(), deletionList_.end(), &space), deletionList_.end());
}

PSpace* DirtyObjectSetWriter::FirstOfDeletionList() {
  std::lock_guard lock(deletionListMutex_);
  return deletionList_.empty() ? nullptr : deletionList_.front();
}

bool DirtyObjectSetWriter::HasDeletionWork() { return FirstOfDeletionList() != nullptr; }

void DirtyObjectSetWriter::RegisterDeletionWork(PSpace& space) {
  if (!space.GetDeletionState().HasWork()) return;
  AddToDeletionList(space);
  wake_.Set();
}

bool DirtyObjectSetWriter::RunDeletionStep() {
  std::lock_guard lock(writeMutex_);
  RethrowFailure();
  PSpace* space = FirstOfDeletionList();
  if (space == nullptr) return false;
  DeletionStep(*space);
  return true;
}

void ObjectDeleterPrefVisitor::VisitPref(PrefBase& p) {
  const ptr<IPersistable> target = TryDerefPref(p);
  if (!target) return;
  int32& flags = AsIObject(target).GetSysState()->Flags;
  if ((flags & OSF_VISITED) != 0) return;
  flags |= OSF_VISITED;
  visited_.push_back(target);
  const OID oid = GetOid(target);
  if (target.RepresentsSubTree()) {
    // Deleted by a later step, so that one step stays small.
    if (!oid.IsNull()) {
      state_.SubTreeWork().push_back(oid);
      state_.SetDirty(true);
    }
    return;
  }
  stack_.push_back(target);
  if (!oid.IsNull()) toDelete_.push_back(oid);
}

void DirtyObjectSetWriter::DeletionStep(PSpace& space) {
  RethrowFailure();
  CSpaceSwitch currentCSpace(space.GetCSpace());
  PSpaceSwitch currentPSpace(&space);
  CSpaceLock lock(space.GetCSpace(), ECSpaceLockMode::Exclusive);
  DeletionState& state = space.GetDeletionState();
  if (!state.HasWork()) {
    RemoveFromDeletionList(space);
    return;
  }
  // A step that fails leaves the work as it found it, for the next step.
  const std::vector<OID> subTreesBefore = state.SubTreeWork();
  const std::vector<OID> objectsBefore = state.ObjectWork();
  const bool dirtyBefore = state.IsDirty();
  std::vector<OID> doomed;
  std::vector<ptr<IPersistable>> stack;
  std::vector<ptr<IPersistable>> visited;
  std::vector<ptr<IPersistable>> deleted;
  try {
    if (!state.ObjectWork().empty()) {
      doomed.swap(state.ObjectWork());
      state.SetDirty(true);
    }
    ObjectDeleterPrefVisitor visitor(state, doomed, stack, visited);
    while (doomed.size() < kMinDeletionsPerStep && !state.SubTreeWork().empty()) {
      const OID oid = state.SubTreeWork().back();
      state.SubTreeWork().pop_back();
      state.SetDirty(true);
      const ptr<IPersistable> root = space.TryBindObject(oid);
      if (!root) {
        // Nothing to delete under it: dropping it keeps it from failing
        // every step, and after every restart.
        Tracer t;
        t << kWriterThreadName << ": a queued sub-tree names no stored object: ";
        Print(t, oid);
        t << "\n";
        continue;
      }
      doomed.push_back(oid);
      int32& flags = AsIObject(root).GetSysState()->Flags;
      if ((flags & OSF_VISITED) == 0) {
        flags |= OSF_VISITED;
        visited.push_back(root);
      }
      stack.push_back(root);
      while (!stack.empty()) {
        const ptr<IPersistable> o = stack.back();
        stack.pop_back();
        deleted.push_back(o);
        o.VisitPrefs(visitor);
      }
    }
    ElementBatch batch;
    for (const OID& oid : doomed) batch.AddDeletion(oid);
    if (state.IsDirty()) {
      batch.Add(space.GetRoots().deletionStateOid, [&](Archive& ar) { state.Serialise(ar); });
    }
    if (!batch.IsEmpty()) CommitBatch(batch, false);
  } catch (...) {
    for (const ptr<IPersistable>& o : visited) AsIObject(o).GetSysState()->Flags &= ~OSF_VISITED;
    state.SubTreeWork() = subTreesBefore;
    state.ObjectWork() = objectsBefore;
    state.SetDirty(dirtyBefore);
    throw;
  }
  state.SetDirty(false);
  // What is deleted stays deleted: a resident object's record is not written
  // back, and binds no longer find it; a load in flight gives way.
  for (const ptr<IPersistable>& o : deleted) AsIObject(o).GetSysState()->Flags |= OSF_DELETED;
  for (const OID& oid : doomed) {
    const AnyInterface* entry = space.GetObjectTable().FindEntry(oid);
    if (entry == nullptr) continue;
    if (entry->Table != nullptr) {
      AsIObject(ptr<IPersistable>::FromAny(*entry)).GetSysState()->Flags |= OSF_DELETED;
    } else {
      static_cast<DGIndepNodeForAsyncPref*>(entry->Object)->GiveWay();
    }
  }
  if (state.SubTreeWork().empty() && state.ObjectWork().empty()) RemoveFromDeletionList(space);
}

void DirtyObjectSetWriter::WriteAll(bool flushToDisk) {
  std::lock_guard lock(writeMutex_);
  RethrowFailure();
  const std::vector<PSpace*> listed = CopyDirtyList();
  if (listed.empty() && flushToDisk) FlushStoreFile();
  for (PSpace* space : listed) WriteLockGroup(*space, flushToDisk);
}

void DirtyObjectSetWriter::WritePSpace(PSpace& space, bool flushToDisk) {
  std::lock_guard lock(writeMutex_);
  WriteLockGroup(space, flushToDisk);
}

std::exception_ptr DirtyObjectSetWriter::WriteAndForget(PSpace& space) {
  std::lock_guard lock(writeMutex_);
  std::exception_ptr failure;
  try {
    WriteLockGroup(space, false);
  } catch (...) {
    failure = std::current_exception();
  }
  Unqueue(space);
  RemoveFromDeletionList(space);
  LeaveLockGroup(&space);
  return failure;
}

void DirtyObjectSetWriter::FlushStoreFile() {
  try {
    ILssTransaction* txn = store_.GetLss()->OpenTransaction();
    txn->FlushWhenClose();
    txn->Close();
  } catch (...) {
    Fail(std::current_exception());
  }
}

int64 DirtyObjectSetWriter::NextCopySlice(int64 slice, int64 copied, int64 us) noexcept {
  return NextPacedSize(slice, copied, static_cast<double>(us), static_cast<double>(kCopyHoldUs), kCopySlice,
                       kMostCopySlice);
}

void DirtyObjectSetWriter::WriteLockGroup(PSpace& first, bool flushToDisk, bool slices) {
  RethrowFailure();
  std::vector<PSpace*> group{&first};
  CollectLockGroup(group);
  if (std::none_of(group.begin(), group.end(), [](PSpace* p) { return p->IsQueuedForWriter(); })) {
    // The thread may have written the group without a flush: a caller that
    // asks for one is told, on return, that all of it is durable.
    if (flushToDisk) FlushStoreFile();
    return;
  }

  // Twice what the group's last write serialised under the locks is made
  // room for before they are taken: a write that lets go of them takes its
  // dirty records again in its last hold, and a record may have grown.
  batch_.Prepare(2 * first.GetLockedWriteBytes());

  // The group may grow while its locks are taken: lock again with the
  // larger group until it stays as it is.
  std::vector<CSpace*> spaces;
  for (;;) {
    spaces.clear();
    for (PSpace* p : group) spaces.push_back(p->GetCSpace());
    LockCSpaces(spaces.data(), static_cast<ssize32>(spaces.size()), ECSpaceLockMode::Exclusive);
    const size_t before = group.size();
    CollectLockGroup(group);
    if (group.size() == before) break;
    UnlockCSpaces(spaces.data(), static_cast<ssize32>(spaces.size()));
  }
  struct Locks {
    std::vector<CSpace*>& spaces;
    bool held = true;
    void Release() {
      if (!held) return;
      held = false;
      try {
        UnlockCSpaces(spaces.data(), static_cast<ssize32>(spaces.size()));
      } catch (...) {  // exclusive levels never call the operation hook
      }
    }
    void Retake() {
      LockCSpaces(spaces.data(), static_cast<ssize32>(spaces.size()), ECSpaceLockMode::Exclusive);
      held = true;
    }
    // Lets go of the locks, runs f, lets the threads that wait for one of
    // them in (waiting at most 50 ms for them to get it), then takes them
    // back.
    void LetWaitersIn(const std::function<void()>& f) {
      Release();
      try {
        f();
      } catch (...) {
        Retake();
        throw;
      }
      const auto waiting = [&] {
        return std::any_of(spaces.begin(), spaces.end(), [](CSpace* s) { return s->HasWaiters(); });
      };
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
      while (waiting() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      Retake();
    }
    ~Locks() { Release(); }
  } locks{spaces};

  GroupWrite write(store_, group, batch_);
  write.Serialise();
  for (PSpace* p : write.NewDeletionWork()) AddToDeletionList(*p);
  if (write.HasCopies()) {
    // The long records are copied (in slices, with the waiters let in
    // between), then what changed in them meanwhile is copied again, a
    // slice at a time, while more than a slice of it is left (at most
    // kCatchUpRounds times); in the last hold they are brought up to date
    // with whatever is left, and what was marked dirty meanwhile is taken
    // again; they are written, the batch committed and the copies dropped,
    // without the locks.
    write.LetGo();
    // When the catch-up rounds did not catch up, until the copies are
    // brought up to date, the group's spaces ask the long series of holds
    // that change them (merges in batches) to wait between two: what they
    // change between the rounds is what the rounds copy again, and the
    // last hold would copy what is left.
    struct Pause {
      const std::vector<CSpace*>& spaces;
      std::vector<CSpace*> asked;  // the spaces asked (the group may grow)
      void Ask() {
        if (!asked.empty()) return;
        asked = spaces;
        for (CSpace* s : asked) s->AskPause();
      }
      void End() {
        for (CSpace* s : asked) s->EndPause();
        asked.clear();
      }
      bool Asked() const { return !asked.empty(); }
      ~Pause() { End(); }
    } pause{spaces, {}};
    try {
      bool letGo = false;  // the locks were let go between two holds
      int64 slice = slices ? kCopySlice : std::numeric_limits<int64>::max();
      int64 budget = slice;
      // The catch-up rounds allowed: twice as many as what was stale when
      // the copy was complete takes, and kCatchUpRounds more.
      int64 rounds = -1;
      for (int64 round = 0;; budget = slice) {
        const int64 startUs = clock_.NowUs();
        bool paced = slices;  // this hold's pace sizes the next slice
        if (write.CopySome(budget)) {
          const int64 stale = write.StaleSteps();
          if (rounds < 0 && slices) {
            // Copying again the nodes changed here and there costs more
            // than copying the list in order: the catch-up's slices begin
            // again at the first slice, sized by their own pace.
            budget = std::min(budget, kCopySlice);
            slice = kCopySlice;
            paced = false;
          }
          if (rounds < 0) rounds = kCatchUpRounds + 2 * (stale / slice);
          if (stale <= budget) break;
          if (round == rounds) {
            // The rounds did not catch up: the group's spaces ask a pause
            // of the series of holds that change them, and the rounds go
            // on as many again.
            if (!slices || pause.Asked()) break;
            pause.Ask();
            rounds *= 2;
          }
          ++round;
          write.CatchUp(budget);
        }
        // The next slice, and the room made for it, from this hold's pace.
        if (paced) slice = NextCopySlice(slice, slice - budget, clock_.NowUs() - startUs);
        locks.LetWaitersIn([&] { write.Settle(slice); });
        letGo = true;
      }
      if (letGo) {
        // A space that joined the group meanwhile is written with it: the
        // locks are taken again over the whole group, in their order (and
        // again while it grows), and the take below takes the new spaces'
        // objects too (a long record of theirs is copied whole in this
        // hold, as a record new to the write is).
        for (;;) {
          std::vector<PSpace*> now = group;
          CollectLockGroup(now);
          if (now.size() == group.size()) break;
          locks.Release();
          group = std::move(now);
          spaces.clear();
          for (PSpace* p : group) spaces.push_back(p->GetCSpace());
          locks.Retake();
        }
        write.TakeAgain();
      }
      write.FinishCopies();
      pause.End();
    } catch (...) {
      write.Restore();
      throw;
    }
    for (PSpace* p : write.NewDeletionWork()) AddToDeletionList(*p);
    first.SetLockedWriteBytes(batch_.ByteCount());
    locks.Release();
    try {
      write.WriteCopies();
      CommitBatch(write.GetBatch(), flushToDisk);
    } catch (...) {
      write.DropCopies();
      locks.Retake();
      write.Restore();
      throw;
    }
    write.DropCopies();
    locks.Retake();
    write.Commit(*this);
    return;
  }
  first.SetLockedWriteBytes(batch_.ByteCount());
  if (write.GetBatch().IsEmpty()) {
    write.Commit(*this);
    if (flushToDisk) FlushStoreFile();
    return;
  }
  try {
    CommitBatch(write.GetBatch(), flushToDisk);
  } catch (...) {
    write.Restore();
    throw;
  }
  write.Commit(*this);
}

void DirtyObjectSetWriter::CommitBatch(const ElementBatch& batch, bool flushToDisk) {
  // No load reads an element of the batch while the transaction writes it:
  // the store file would refuse half way through a transaction that cannot
  // be undone.
  const ElementGate::Claim claim = store_.GetElementGate().ClaimBatch(batch);
  try {
    WriteInStoreTransaction(*store_.GetLss(), [&](ILssTransaction& txn) {
      if (flushToDisk) txn.FlushWhenClose();
      batch.WriteTo(txn);
    });
  } catch (...) {
    Fail(std::current_exception());
  }
}

void DirtyObjectSetWriter::Fail(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ProgrammingErrorException&) {
    // The store file refused a call and changed nothing for it: the next
    // write tries again.
    throw;
  } catch (...) {
    {
      std::lock_guard lock(failureMutex_);
      if (!failure_) failure_ = failure;
    }
    throw;
  }
}

bool DirtyObjectSetWriter::HasFailed() {
  std::lock_guard lock(failureMutex_);
  return static_cast<bool>(failure_);
}

void DirtyObjectSetWriter::RethrowFailure() {
  std::exception_ptr failure;
  {
    std::lock_guard lock(failureMutex_);
    failure = failure_;
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace orvo
