// Persistent spaces. A PSpace is a named space of persistent objects inside
// a store: the objects of one object space (CSpace) that have OIDs, the table
// of those resident in memory, the space's named roots, its dirty set and
// its deletion queues. Objects enter a space by being given an OID (made
// persistent), are found again by OID (bound), are loaded from the store on
// demand, and leave memory when the collector evicts them.
//
// Each space has two elements of its own in the store's object space:
//
//   roots element           compact schema 1, compact root count, for each
//                           root in name order its name (compact length and
//                           bytes) and its reference, then the OID of the
//                           deletion-state element as a reference
//   deletion-state element  see DeletionState.h
//
// Every method but the thread-state functions is called with the space's
// object space locked by the calling thread, except Close and
// WriteDirtyObjectsToLss, which take the writer's write mutex and so must be
// called without it (ProgrammingErrorException otherwise).
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "ovObject/IObject.h"
#include "ovPersistStore/AsyncBind.h"
#include "ovPersistStore/DeletionState.h"
#include "ovPersistStore/Oid.h"
#include "ovPersistStore/Persistable.h"
#include "ovPersistStore/Pref.h"
#include "ovUtils/Events.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/xstring.h"

namespace orvo {

class CSpace;
class DGIndepNodeForAsyncPref;
class DirtyObjectSetWriter;
class ILogStructuredStore;
class PersistStore;
class PersistStoreTxn;
class PSpace;
struct ReflectedClass;

// The resident objects of a space by OID, and the asynchronous loads in
// flight (AsyncLoad.h). Guarded by the space's lock, but for the pending
// work, the load-completed event and the stripes.
class PSpaceObjectTable {
 public:
  // The resident object entered under the OID, or null.
  ptr<IPersistable> Find(OID oid) const;
  // The entry of the OID, or null: a resident object with its table, or a
  // load in flight, whose table is null and whose object is its node.
  const AnyInterface* FindEntry(OID oid) const;
  // Enters the object; false (and nothing changes) when the OID has an
  // entry already.
  bool Insert(OID oid, ptr<IPersistable> object);
  // Removes the entry of the OID when it is this object's.
  void Remove(OID oid, const void* object);
  // Moves every resident entry of other into this table; loads in flight
  // stay with their space.
  void TakeEntriesOf(PSpaceObjectTable& other);
  ssize_t GetCount() const { return static_cast<ssize_t>(entries_.size()); }

  // ---- loads in flight
  // Enters the node of a load (the OID has no entry).
  void EnterPending(OID oid, DGIndepNodeForAsyncPref* node);
  // The node's entry becomes the object's, or goes.
  void Replace(OID oid, const DGIndepNodeForAsyncPref* node, ptr<IPersistable> object);
  void Erase(OID oid, const DGIndepNodeForAsyncPref* node);
  // Guards what a load's thread shares with the binding threads.
  std::mutex& GetStripe(OID oid) { return stripes_[oid.low & 0xf]; }
  // Set by a load that a synchronous bind waits for.
  AutoResetEvent& GetLoadCompleted() { return loadCompleted_; }

  // Work in flight that holds on to the space (asynchronous loads): closing
  // the space waits until there is none.
  void AddPendingWork();
  void RemovePendingWork();
  void WaitUntilNoPendingWork();

 private:
  std::mutex pendingMutex_;
  std::condition_variable noPendingWork_;
  int32 pendingWork_ = 0;
  AutoResetEvent loadCompleted_;
  std::mutex stripes_[16];
  struct OidHash {
    size_t operator()(OID oid) const noexcept { return std::hash<uint64>{}(oid.Value()); }
  };
  // A load looks its OID up here once or twice: hashed, not ordered.
  std::unordered_map<OID, AnyInterface, OidHash> entries_;
};

// The named roots of a space and the OIDs of its two elements.
struct PSpaceRoots {
  OID deletionStateOid;
  OID rootsOid;
  // Set while the roots element differs from the store's.
  bool dirty = false;
  std::map<xstring, PrefBase> roots;

  void Serialise(Archive& ar) const;
  // Replaces the roots and the deletion-state OID with the element's.
  InputArchive Deserialise(InputArchive in);
};

// The collector's root object of a space: it reports every root reference
// (evictable, so that stored roots may leave memory) and every object of the
// dirty set (strongly: a dirty object stays until it is written).
class PSpaceRoot final : public IObjectBaseMixin<PSpaceRoot> {
 public:
  explicit PSpaceRoot(PSpace& space) : space_(space) {}
  void VisitObjects(IObjectVisitor& visitor);

 private:
  PSpace& space_;
};

// "Could not create new PSpace "A", a PSpace with that name already exists"
// (mode 0); "Could not open existing PSpace "B", a PSpace with that name does
// not exist" (mode 2); "Could not delete existing PSpace "C", ..." (mode 6).
class OpenPSpaceException : public IException {
 public:
  OpenPSpaceException(int32 openMode, xstring name) : openMode_(openMode), name_(static_cast<xstring&&>(name)) {}
  void Write(TextWriter& w) const override;
  int32 GetOpenMode() const { return openMode_; }
  const xstring& GetName() const { return name_; }

 private:
  int32 openMode_;
  xstring name_;
};

class PSpace final : public IObjectBaseMixin<PSpace> {
 public:
  PSpace(const PSpace&) = delete;
  PSpace& operator=(const PSpace&) = delete;

  // ---- the reflected methods

  // Evicts the space's dependency-graph nodes, waits for its work in flight,
  // writes its lock group, then destroys its object space (also one given
  // at opening) and frees the space. A failure to write is raised after the
  // space is gone.
  void Close();
  bool CreatedNew() const { return createdNew_; }
  CSpace* GetCSpace() { return cspace_; }
  PersistStore* GetPersistStore() { return store_; }
  ConstStringZ GetName() const { return name_.Data(); }
  // Writes the space's lock group now, under the writer's write mutex.
  void WriteDirtyObjectsToLss(bool flushToDisk);
  // An object with an OID whose dirty bit is clear gets the bit and joins
  // the dirty set.
  void MarkPersistableAsDirtyWithoutTrace(ptr<IPersistable> object);
  // The object with the OID, loaded when it is not resident; absent or
  // deleted raises DerefDanglingOidException.
  ptr<IPersistable> BindObject(OID oid);
  // The resident object with the OID when it is not deleted, else null;
  // never loads.
  ptr<IPersistable> BindObjectIfMemoryResident(OID oid);
  // As BindObject, null for absent or deleted.
  ptr<IPersistable> TryBindObject(OID oid);
  // Loads the object through a temporary object space whose objects then
  // move into the space's own; the object (null when there is none).
  ptr<IPersistable> MakeMemoryResident(OID oid);
  // Answers at once: Bound with a resident object, DoesNotExist for one
  // marked deleted or one that neither the store nor the handler has, else
  // Pending; a load is queued for an OID met for the first time. The node
  // being evaluated depends on the load and recalculates once the object is
  // installed.
  MAsyncBind AsyncBind2(OID oid);
  ptr<IPersistable> AsyncBind(OID oid) { return AsyncBind2(oid).po; }
  // Asked for the objects the store does not hold; null by default.
  ptr<IAsyncBindRequestHandler> GetAsyncBindRequestHandler() const { return handler_; }
  void SetAsyncBindRequestHandler(ptr<IAsyncBindRequestHandler> handler) { handler_ = handler; }
  void DeclareObjectDoesNotExist(OID) {}
  // Sets the affiliate, then makes the object persistent without tracing.
  void MakeObjectPersist(OidLow affiliate, ptr<IPersistable> object);
  // A new OID in space `high`: the space's next one when useIncremental,
  // else one near the affiliate.
  OID AllocateOid(OidHigh high, bool useIncremental);
  OidHigh GetOidHighForOidAllocations() const { return oidHigh_; }
  void SetOidHighForOidAllocations(OidHigh high, bool useIncremental);
  // Enters the object under an OID chosen elsewhere (a peer's, say) and
  // marks it dirty; with trace, the in-memory objects it references are made
  // persistent too. False, with nothing changed, when the OID is null or not
  // in a space of the store, has a resident object, or names an element the
  // store holds (which the next write would overwrite). A load in flight for
  // the OID is abandoned: the object takes its place.
  bool MakeObjectPersistWithGivenOID(ptr<IPersistable> object, OID oid, bool trace);
  // When the parent has an OID and the child has none: the child is made
  // persistent next to the parent.
  void DeclareReachable(ptr<IPersistable> parent, ptr<IPersistable> child, bool trace);
  // Gives an OID to every in-memory object reachable from the object's
  // references.
  void MakeReachableObjectsPersist(ptr<IPersistable> object);
  // The root's object (bound on demand), or null.
  ptr<IPersistable> GetRoot(ConstStringZ name);
  // False when the name is taken; else enters the root and makes it
  // persistent with everything it references.
  bool AddRoot(ConstStringZ name, ptr<IPersistable> root);
  // False when absent; else removes the name (the object stays stored).
  bool RemoveRoot(ConstStringZ name);
  // Queue the object's OID for deletion with everything it owns, or alone.
  void AsyncPermanentlyDeleteSubTree(ptr<IPersistable> object);
  void AsyncPermanentlyDeleteObject(ptr<IPersistable> object);
  void SyncPermanentlyDeleteSubTree(ptr<IPersistable>) {}
  // Marks an object with an OID dirty and deleted: the next write deletes
  // its record, and binds no longer find it.
  void SyncPermanentlyDeleteObject(ptr<IPersistable> object);

  // ---- for the store's own parts

  // Makes the object persistent under a new OID near the affiliate; with
  // trace, every in-memory object it references too. An object that has an
  // OID keeps it (a failed assertion).
  void MakeObjectPersistTraced(ptr<IPersistable> object, bool trace);
  void SetAffiliate(OidLow affiliate) { affiliate_ = affiliate; }
  OidLow GetAffiliate() const { return affiliate_; }

  PSpaceObjectTable& GetObjectTable() { return table_; }
  PSpaceRoots& GetRoots() { return roots_; }
  DeletionState& GetDeletionState() { return deletion_; }
  // Queues an OID (not null) for deletion with everything it owns; the
  // space is queued for the writer, which moves the queue into the
  // persisted work lists.
  void QueueSubTreeForDeletion(OID oid);
  // Marks the roots (or the deletion state) changed; the space is queued
  // for the writer.
  void MarkRootsDirty();
  void MarkDeletionStateDirty();

  // ---- for the writer, which holds the space's lock

  bool IsQueuedForWriter();
  // The dirty set's objects, in the order they were marked; the set is left
  // empty.
  std::vector<AnyInterface> TakeDirtySet();
  // Puts objects taken for a write that failed back in front of the set.
  void ReturnToDirtySet(std::vector<AnyInterface>& objects);
  // Objects taken for a write that lets go of the space's lock before it
  // stores them stay alive (as the dirty set's do) until EndWriting.
  void KeepWhileWriting(const std::vector<AnyInterface>& objects);
  void EndWriting();
  // After a write: the space leaves the writer's list unless it has work
  // again; answers whether it left.
  bool EndQueuedForWriter();
  bool IsRegistered() const { return registered_; }
  void SetRegistered() { registered_ = true; }
  // The bytes the last write that began from this space serialised under
  // its group's locks (under the writer's mutex).
  size_t GetLockedWriteBytes() const { return lockedWriteBytes_; }
  void SetLockedWriteBytes(size_t bytes) { lockedWriteBytes_ = bytes; }
  const xstring& GetNameString() const { return name_; }

  // The write transaction that the operation hook opened while the object
  // space is locked in transaction mode.
  PersistStoreTxn* GetWriteTxn() const { return writeTxn_; }
  void SetWriteTxn(PersistStoreTxn* txn) { writeTxn_ = txn; }

  // Opens (or creates) the space with the roots element's OID; reads its
  // elements when it is not new. The object space is adopted when given,
  // else made with a collector thread.
  static PSpace* Open(PersistStore& store, const xstring& name, bool createdNew, CSpace* cspace, OID rootsOid);

 private:
  friend class PSpaceRoot;
  friend class PersistStoreTxn;
  friend bool JoinLockGroups(PSpace* a, PSpace* b);
  friend void CollectLockGroup(std::vector<PSpace*>& spaces);
  friend void LeaveLockGroup(PSpace* space);

  PSpace(PersistStore& store, const xstring& name, bool createdNew, OID rootsOid);
  ~PSpace() override;

  // The object space: adopted, or made with its collector.
  void SetUpCSpace(CSpace* given);
  void ReadElements();
  // The entry of the OID, loaded and entered when absent (with the space's
  // object space current); null when the store has no such object. A load
  // in flight is waited for and installed; its failure is raised.
  ptr<IPersistable> FindOrLoad(OID oid);
  // Enters the object under the OID and marks it dirty; false when the OID
  // has an entry already.
  bool EnterPersistent(ptr<IPersistable> object, OID oid);
  // Every in-memory object reachable from the object's references gets an
  // OID, without recursion.
  void PersistReachable(ptr<IPersistable> object);
  // Queues the space for the writer once.
  void QueueForWriter();

  PersistStoreTxn* writeTxn_ = nullptr;
  PersistStore* store_;
  ptr<IAsyncBindRequestHandler> handler_;
  PSpaceRoots roots_;
  DeletionState deletion_;
  // Terminated (CStr) at construction.
  xstring name_;
  PSpaceObjectTable table_;
  bool useIncrementalOids_ = false;
  bool createdNew_;
  OidHigh oidHigh_;
  OidLow affiliate_;
  // Set once the registry lists the space.
  bool registered_ = false;

  // The dirty set: objects with their IPersistable tables in the order they
  // were marked. queued_ is set while the space is on the writer's list.
  std::mutex dirtyMutex_;
  bool queued_ = false;
  size_t lockedWriteBytes_ = 0;
  std::vector<AnyInterface> dirty_;
  std::vector<AnyInterface> writing_;  // see KeepWhileWriting

  CSpace* cspace_ = nullptr;
  PSpaceRoot* gcRoot_ = nullptr;

  // The lock group: a circle of spaces linked through lockGroupNext_, under
  // the store's lock-group mutex.
  PSpace* lockGroupNext_ = this;
  bool lockGroupMark_ = false;
};

// ---- opening

// Opens the store's space of that name as the mode says: OM_OPEN_EXISTING
// and OM_DELETE_EXISTING need it to exist, OM_CREATE_NEW needs it not to
// (OpenPSpaceException), any other mode creates it when absent. The object
// space is adopted when given. Opening a space that is open raises
// ProgrammingErrorException.
PSpace* OpenPSpace(PersistStore* store, ConstStringZ name, int32 openMode, CSpace* cspace);

// ---- the thread's space and the space of an object

// The space whose object space that is, or null.
PSpace* GetPSpaceOfCSpace(CSpace* space);
// The space of the object's object space, or null.
PSpace* GetAssociatedPSpace(ptr<IObject> object);
// True only when both objects belong to spaces and these differ.
bool ObjectsBelongToDifferentPSpaces(ptr<IObject> a, ptr<IObject> b);
// The store (and its store file) of the object's space, or null.
PersistStore* GetAssociatedPersistStore(ptr<IObject> object);
ILogStructuredStore* GetAssociatedLss(ptr<IObject> object);
// True only when both objects belong to spaces and their stores differ.
bool ObjectsBelongToDifferentPersistStores(ptr<IObject> a, ptr<IObject> b);

// ---- on the object's own space (nothing when it has none)

void MarkPersistentAsDirtyWithoutTrace(ptr<IPersistable> object);
void DeclareReachable(ptr<IPersistable> parent, ptr<IPersistable> child, bool trace);
void AsyncPermanentlyDeleteSubTree(ptr<IPersistable> object);
void AsyncPermanentlyDeleteObject(ptr<IPersistable> object);
void SyncPermanentlyDeleteObject(ptr<IPersistable> object);
inline void SyncPermanentlyDeleteSubTree(ptr<IPersistable>) {}

// ---- roots of the thread's space (ProgrammingErrorException without one)

ptr<IPersistable> GetPSpaceRoot(ConstStringZ name);
bool AddPSpaceRoot(ConstStringZ name, ptr<IPersistable> root);
bool RemovePSpaceRoot(ConstStringZ name);
// The root of that name when its class is the given one (null when a root
// of another class has the name); else a new instance of the class,
// registered with the thread's object space, told OnCreate(true) and added
// as the root.
ptr<IPersistable> BootstrapPSpaceRoot(const ReflectedClass& c, ConstStringZ name);
// The same for the root "AppVersion", inside an exclusive transaction of the
// thread's space; the root also becomes a collector root of the thread's
// object space.
ptr<IPersistable> BootstrapAppVersionRoot(const ReflectedClass& c);

}  // namespace orvo
