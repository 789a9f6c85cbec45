#include "ovPersistStore/AsyncLoad.h"

#include "ovLss/LogStructuredStore.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ThreadState.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/TextWriter.h"
#include "ovUtils/ThreadName.h"
#include "ovUtils/Trace.h"

namespace orvo {

namespace {

constexpr const char* kThreadName = "AsyncJobQueue";

bool IsDeleted(ptr<IPersistable> object) { return (AsIObject(object).GetSysState()->Flags & OSF_DELETED) != 0; }

// A failure of a queue's work is traced and the worker goes on.
void TraceFailure(const char* what, OID oid) {
  Tracer t;
  t << kThreadName << ": " << what << " ";
  WriteOid(t, oid);
  t << " failed";
  WriteCurrentExceptionText(t);
  t << "\n";
}

// The node's space and its object space are current on the thread for the
// guard's lifetime.
class NodeSpaces {
 public:
  explicit NodeSpaces(PSpace& space) : pspace_(&space), cspace_(space.GetCSpace()) {}

 private:
  PSpaceSwitch pspace_;
  CSpaceSwitch cspace_;
};

}  // namespace

// ---------------------------------------------------------------------------
// The node

DGIndepNodeForAsyncPref::DGIndepNodeForAsyncPref(PSpace& space, OID oid) : space_(space), oid_(oid) {
  space_.GetObjectTable().AddPendingWork();
}

DGIndepNodeForAsyncPref::~DGIndepNodeForAsyncPref() {
  if (object_) AsIObject(object_).Destroy();
  // (A begun request ended when the node left the table: OnEvict.)
  // The last use of the space: closing it may go on from here.
  space_.GetObjectTable().RemovePendingWork();
}

void DGIndepNodeForAsyncPref::Release() {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

xstring DGIndepNodeForAsyncPref::GetDescription() {
  StringTextWriter w;
  w.WriteCStr("DGIndepNodeForAsyncPref:oid=");
  WriteOid(w, oid_);
  return w.ToXString();
}

void DGIndepNodeForAsyncPref::Load() {
  NodeSpaces current(space_);
  ptr<IPersistable> object;
  try {
    // A cancelled load reads nothing and ends without an object.
    if (!cancelled_.load()) object = ReadRecord();
  } catch (...) {
    // Whatever the read or the record raises (a damaged file, a class that
    // is not known or not persistable): the load ends with the failure.
    TraceFailure("the load of", oid_);
    CompleteLoad({}, std::current_exception());
    return;
  }
  CompleteLoad(object, nullptr);
}

ptr<IPersistable> DGIndepNodeForAsyncPref::ReadRecord() {
  PersistStore& store = *space_.GetPersistStore();
  // The writer does not write or delete the element while it is read here.
  const ElementGate::Reading reading = store.GetElementGate().BeginRead(oid_);
  IContiguousSerialElement* element = store.GetLss()->ReadContiguousSerialElement(oid_.low, oid_.high);
  if (element == nullptr) return {};
  struct Release {
    IContiguousSerialElement* e;
    ~Release() { e->Release(); }
  } release{element};
  if (cancelled_.load()) return {};
  int32 size = 0;
  const octet* bytes = element->GetBuffer(size);
  return store.ReadObjectRecord(bytes, bytes + size, false, oid_);
}

void DGIndepNodeForAsyncPref::CompleteLoad(ptr<IPersistable> object, std::exception_ptr failure) {
  bool waitedFor;
  {
    std::lock_guard stripe(space_.GetObjectTable().GetStripe(oid_));
    object_ = object;
    if (failure) {
      failure_ = failure;
    } else {
      loaded_ = true;
    }
    waitedFor = waitedFor_;
  }
  if (waitedFor) {
    // The waiting bind installs it.
    space_.GetObjectTable().GetLoadCompleted().Set();
  } else if (!failure) {
    // The install queue takes over the load queue's reference.
    space_.GetPersistStore()->GetInstallQueue().Push(this);
    return;
  }
  Release();
}

void DGIndepNodeForAsyncPref::PutInPlace(ptr<IPersistable> object, bool registerObject) {
  state_ = kInstalled;
  ptr<IObject> o = AsIObject(object);
  if (registerObject || o.GetSysState()->Space == nullptr) space_.GetCSpace()->RegisterGcObject(o);
  if (object.GetPersistObjState().oid.IsNull()) object.GetPersistObjState().oid = oid_;
  space_.GetObjectTable().Replace(oid_, this, object);
}

ptr<IPersistable> DGIndepNodeForAsyncPref::Install() {
  if (state_ != kPending) return {};
  ptr<IPersistable> object;
  {
    std::lock_guard stripe(space_.GetObjectTable().GetStripe(oid_));
    object = object_;
    object_ = {};
  }
  bool loaded = true;
  if (!object) {
    loaded = false;
    // The handler was asked already: it delivers, or the node goes.
    if (IsRequestBegun()) return {};
    const ptr<IAsyncBindRequestHandler> handler = space_.GetAsyncBindRequestHandler();
    if (handler) {
      const MAsyncBind answer = handler.BeginAsyncBindRequest(oid_);
      if (answer.result == EAsyncBindResult::Bound) {
        object = answer.po;
      } else if (answer.result == EAsyncBindResult::Pending) {
        handler_ = handler;
        return {};
      }
    }
    if (!object) {
      state_ = kDoesNotExist;
      InvalidateDependents();
      return {};
    }
  }
  PutInPlace(object, loaded);
  // Its readers recalculate and find the object; the node goes.
  EvictNow();
  return object;
}

ptr<IPersistable> DGIndepNodeForAsyncPref::WaitAndInstall() {
  // Installing may free the node.
  PSpaceObjectTable& table = space_.GetObjectTable();
  const OID oid = oid_;
  std::exception_ptr failure;
  {
    std::unique_lock stripe(table.GetStripe(oid_));
    if (!LoadEnded()) {
      table.GetLoadCompleted().Reset();
      waitedFor_ = true;
      // The event may be set for another node's load: each wake checks.
      while (!LoadEnded()) {
        stripe.unlock();
        table.GetLoadCompleted().Wait();
        stripe.lock();
      }
    }
    failure = failure_;
  }
  // (A load that gave way to a deletion ends as nothing, whatever it met.)
  if (failure && state_ == kPending) std::rethrow_exception(failure);
  const ptr<IPersistable> object = Install();
  if (object) return object;
  // Installed by the install queue or by the handler meanwhile.
  return table.Find(oid);
}

void DGIndepNodeForAsyncPref::Abandon() {
  cancelled_.store(true);
  state_ = kInstalled;
  space_.GetObjectTable().Erase(oid_, this);
  EvictNow();
}

void DGIndepNodeForAsyncPref::GiveWay() {
  if (state_ != kPending || IsRequestBegun()) return;
  cancelled_.store(true);
  ptr<IPersistable> arrived;
  {
    std::lock_guard stripe(space_.GetObjectTable().GetStripe(oid_));
    arrived = object_;
    object_ = {};
  }
  if (arrived) AsIObject(arrived).Destroy();
  state_ = kDoesNotExist;
  InvalidateDependents();
}

void DGIndepNodeForAsyncPref::EvictNow() {
  if (IsInLruList()) {
    Evict();
  } else {
    Invalidate();
    OnEvict();
  }
}

void DGIndepNodeForAsyncPref::OnEvict() {
  if (state_ == kEvicted) return;
  cancelled_.store(true);
  if (state_ == kPending) {
    ptr<IPersistable> arrived;
    {
      std::lock_guard stripe(space_.GetObjectTable().GetStripe(oid_));
      arrived = object_;
      object_ = {};
    }
    if (arrived) PutInPlace(arrived, true);
  }
  if (state_ == kPending || state_ == kDoesNotExist) space_.GetObjectTable().Erase(oid_, this);
  state_ = kEvicted;
  EndRequest();
  Release();
}

void DGIndepNodeForAsyncPref::EndRequest() {
  if (!IsRequestBegun()) return;
  const ptr<IAsyncBindRequestHandler> handler = ptr<IAsyncBindRequestHandler>::FromAny(handler_);
  handler_ = {};
  try {
    NodeSpaces current(space_);
    handler.EndAsyncBindRequest(oid_);
  } catch (...) {
    TraceFailure("EndAsyncBindRequest of", oid_);
  }
}

// ---------------------------------------------------------------------------
// The asynchronous bind

MAsyncBind AsyncBindInPSpace(PSpace& space, OID oid) {
  PSpaceObjectTable& table = space.GetObjectTable();
  const AnyInterface* entry = table.FindEntry(oid);
  if (entry == nullptr) {
    auto* node = new DGIndepNodeForAsyncPref(space, oid);
    table.EnterPending(oid, node);
    node->ReadBarrier();
    space.GetPersistStore()->GetLoadQueue().Push(node);
    return {EAsyncBindResult::Pending, {}};
  }
  if (entry->Table != nullptr) {
    const ptr<IPersistable> object = ptr<IPersistable>::FromAny(*entry);
    if (IsDeleted(object)) return {EAsyncBindResult::DoesNotExist, {}};
    return {EAsyncBindResult::Bound, object};
  }
  auto* node = static_cast<DGIndepNodeForAsyncPref*>(entry->Object);
  node->ReadBarrier();
  if (node->GetState() != DGIndepNodeForAsyncPref::kPending) return {EAsyncBindResult::DoesNotExist, {}};
  return {EAsyncBindResult::Pending, {}};
}

// ---------------------------------------------------------------------------
// The queues

void AsyncJobQueue::Chunks::PushBack(DGIndepNodeForAsyncPref* node) {
  if (blocks_.empty() || blocks_.back().size() == kBlock) {
    blocks_.emplace_back();
    blocks_.back().reserve(kBlock);
  }
  blocks_.back().push_back(node);
}

void AsyncJobQueue::Start() {
  if (thread_.joinable()) return;
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
}

void AsyncJobQueue::Push(DGIndepNodeForAsyncPref* node) {
  std::lock_guard lock(mutex_);
  const bool wasEmpty = queue_.IsEmpty();
  queue_.PushBack(node);
  if (wasEmpty) workAvailable_.Set();
}

void AsyncJobQueue::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    workAvailable_.Set();
  }
  thread_.join();
}

void AsyncJobQueue::Run() {
  SetThreadName(kThreadName);
  Chunks taken;
  for (;;) {
    workAvailable_.Wait();
    bool stop;
    {
      std::lock_guard lock(mutex_);
      taken.Swap(queue_);
      workAvailable_.Reset();
      stop = stop_;
    }
    taken.ForEach(process_);
    taken.Clear();
    if (stop) return;
  }
}

void LoadQueued(DGIndepNodeForAsyncPref* node) { node->Load(); }

void InstallQueued(DGIndepNodeForAsyncPref* node) {
  PSpace& space = node->GetPSpace();
  try {
    NodeSpaces current(space);
    CSpaceLock lock(space.GetCSpace(), ECSpaceLockMode::Exclusive);
    node->Install();
  } catch (...) {
    TraceFailure("the install of", node->GetOid());
  }
  node->Release();
}

}  // namespace orvo
