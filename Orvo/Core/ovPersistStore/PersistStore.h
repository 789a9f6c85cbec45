// The persistent object store over one log-structured store file. Every
// persistent object is one serial element of the file, whose seid is the
// object's OID: its record is the compact class id of the object's class
// followed by the body the object's IPersistable::Serialise writes. Two
// reserved elements of the store's own seid space describe the store:
//
//   (0, 1)  root metadata: compact schema 2, the class-id map, the store's
//           OidHigh as 4 raw little-endian bytes, the type-operations-id map
//           (schema 1 has no type-operations-id map)
//   (1, 1)  registry of persistent spaces: compact schema 1, compact count
//           of the stored entries, then each in name order: compact name
//           length, name bytes, and the space's roots element as a
//           persistent reference
//
// A store is opened with OpenPersistStore and freed by Close. Its
// dirty-object writer (DirtyObjectSetWriter.h) writes the changed objects of
// its persistent spaces (PSpace.h).
//
// Order of locks: a thread that holds several takes them in this order and
// never the other way round:
//   1. the dirty-object writer's write lock;
//   2. the locks of object spaces (CSpace), in the order LockCSpaces takes
//      them;
//   3. the registry of persistent spaces (PSpaceRegistry::Lock);
//   4. the store file's own (a transaction of it, its packet map).
// So the registry is never held while a space is opened under its object
// space's lock, and elements are serialised before the store transaction
// that writes them opens. The ThreadSanitizer run of the store's and the
// sessions' tests (README) checks the order.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sys/types.h>

#include "ovLss/LogStructuredStore.h"
#include "ovLss/OpenLSS.h"
#include "ovPersistStore/ClassIdMaps.h"
#include "ovPersistStore/ElementGate.h"
#include "ovPersistStore/Oid.h"
#include "ovPersistStore/Persistable.h"
#include "ovUtils/Streams.h"
#include "ovUtils/xstring.h"

namespace orvo {

class AsyncJobQueue;
class DirtyObjectSetWriter;
class PersistStoreTxn;
class PSpace;
struct PSpaceLockMode;
struct ReflectedClass;
class WaitClock;

// How a store is opened. A copy shares the path and the table.
struct PersistStoreSettings {
  // Folder of the store file's delta files; null for none.
  const char* deltasDirPath = nullptr;
  LssSettings lssSettings;
  // Classes renamed since they were stored: applied when the class-id map
  // is read, and the renamed map is written back at once.
  const ClassNameTranslationTable* translationTable = nullptr;
  // Start the dirty-object writer when the store opens.
  bool startObjectDeletion = true;
};

// The reserved seids of the store's own space.
inline constexpr OidHigh kStoreOidHigh = 1;
inline constexpr OID kRootMetadataOid{0, kStoreOidHigh};
inline constexpr OID kPSpaceRegistryOid{1, kStoreOidHigh};

// The named persistent spaces of a store and their roots elements. An entry
// is stored (listed in the registry element) from the first write of its
// space's objects.
class PSpaceRegistry {
 public:
  struct Entry {
    OID rootsOid;
    bool stored = false;
    PSpace* open = nullptr;
    // Being opened, outside the registry's lock: nobody else opens it.
    bool opening = false;

    bool InUse() const { return open != nullptr || opening; }
  };

  // Under the registry's mutex while the guard lives.
  std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(mutex_); }
  // The entries, by name; read and changed under the lock.
  std::map<xstring, Entry>& Entries() { return entries_; }
  ssize_t GetCount();

  bool IsDirty() const { return dirty_.load(); }
  void SetDirty(bool dirty) { dirty_.store(dirty); }

  // Its element: the stored entries only.
  void Serialise(Archive& ar);
  // Replaces the entries with those of the element, each stored, none open.
  InputArchive Deserialise(InputArchive in);

 private:
  std::mutex mutex_;
  std::atomic<bool> dirty_{false};
  std::map<xstring, Entry> entries_;
};

class PersistStore {
 public:
  PersistStore(const PersistStore&) = delete;
  PersistStore& operator=(const PersistStore&) = delete;

  // Stops the writer, closes the store file (which writes its final check
  // point) and frees the store. Writes no objects: every persistent space is
  // closed first (ProgrammingErrorException, and the store stays open,
  // while one is open).
  void Close();
  // Whether opening made a new store file (the store file's own flag). A
  // file whose creation a crash cut short is set up as new, but counts as
  // one that was there.
  bool CreatedNew() const { return createdNew_; }
  ILogStructuredStore* GetLss() { return lss_; }
  // Starts the dirty-object writer unless it runs.
  void StartObjectDeletion();
  bool IsObjectDeletionStarted() const { return objectDeletionStarted_; }
  // While the writer runs: writes every space with changed objects now.
  // Called without the lock of any of the store's spaces
  // (ProgrammingErrorException otherwise).
  void WriteAllDirtyObjectsToLss(bool flushToDisk);
  // A transaction over n spaces (PersistStoreTxn.h).
  PersistStoreTxn* OpenTxn(const PSpaceLockMode* list, ssize32 n);
  // The writer's period in milliseconds (1000 by default); setting it wakes
  // the writer, which writes at once.
  int32 GetDosPeriod() const;
  void SetDosPeriod(int32 milliseconds);
  ssize_t GetNumPSpaces() { return registry_.GetCount(); }
  // The number of objects the store holds: its elements less its own two
  // and the two of every space the registry lists. While the writer runs,
  // every changed object is written first; so, like the writers, it is
  // called without the lock of any of the store's spaces.
  ssize_t GetNumPersistableObjects();
  PSpaceRegistry& GetPSpaceRegistry() { return registry_; }
  const PersistStoreSettings& GetSettings() const { return settings_; }

  DirtyObjectSetWriter& GetWriter() { return *writer_; }
  // The queues of asynchronous loads (AsyncLoad.h): the one that reads
  // objects and the one that installs them. Their threads run while the
  // store is open.
  AsyncJobQueue& GetLoadQueue() { return *loadQueue_; }
  AsyncJobQueue& GetInstallQueue() { return *installQueue_; }
  // Puts a store of the caller's in front of the store file: wrap receives
  // the file's store and returns the one that the object store uses from
  // then on, which owns the other (closing it closes the file). Tests count
  // and hold reads so. Called before any space opens.
  void InterposeLss(const std::function<ILogStructuredStore*(ILogStructuredStore* inner)>& wrap);
  // Every read of the store's elements passes it (ElementGate.h).
  ElementGate& GetElementGate() { return gate_; }
  // What the store's periodic threads wait on.
  WaitClock& GetClock() { return *clock_; }
  // Raises ProgrammingErrorException naming the caller when the calling
  // thread holds the lock of an open space of the store: the writer, which
  // holds the write mutex, may be waiting for it.
  void RequireNoPSpaceLocked(const char* caller);
  // A space closed: its entry has no open space, and an entry never stored
  // goes.
  void ForgetOpenPSpace(const xstring& name);

  // ---- the root metadata

  // The seid space of the store's objects.
  OidHigh GetStoreOidHigh() const { return oidHigh_; }
  CidMap& GetCidMap() { return cids_; }
  TypeOpsIdMap& GetTypeOpsIdMap() { return typeOpsIds_; }
  // The id of a type's operations; a new one marks the root metadata dirty.
  TypeOpsId GetTypeOpsId(const ReflectionByteCodeValue& description, const TypeOps* ops);
  BcTypeOps GetTypeOps(TypeOpsId id) { return typeOpsIds_.GetTypeOps(id); }
  bool IsRootMetadataDirty() const { return rootMetadataDirty_.load(); }
  // Clears the dirty mark; answers whether it was set.
  bool TakeRootMetadataDirty() { return rootMetadataDirty_.exchange(false); }
  void MarkRootMetadataDirty() { rootMetadataDirty_.store(true); }
  void SerialiseRootMetadata(Archive& ar);
  // Writes the root metadata element and, when asked, the registry element
  // in one store transaction, serialised before it opens; clears their
  // dirty marks (set again on failure).
  void WriteStoreElements(bool withRegistry);

  // ---- object records

  // The object stored under the OID, created, read and registered with the
  // thread's object space; null when there is no such element.
  ptr<IPersistable> LoadObjectRecord(OID oid);
  // Reads the record [bytes, end) of the object with the OID. Class id 0
  // gives null. Only a class that lists IPersistable and has a create
  // function is made (TypeMismatchException otherwise, before anything is
  // created); the object is registered with the thread's object space when
  // registerObject is set, gets the OID, reads its body and has the body's
  // size as its evictable size. A body that does not end exactly at the end
  // of the record is traced and reported as a failed assertion, and the
  // object is returned as read.
  ptr<IPersistable> ReadObjectRecord(const octet* bytes, const octet* end, bool registerObject, OID oid);
  // The object's class id (a new class marks the root metadata dirty), then
  // its body; the body's size becomes the object's evictable size.
  void WriteObjectRecord(Archive& ar, ptr<IPersistable> object);
  // The class id last looked up, for writers of many records: a class keeps
  // its id in a store once it has one.
  struct CidCache {
    const ReflectedClass* c = nullptr;
    CID cid = 0;
  };
  void WriteObjectRecord(Archive& ar, ptr<IPersistable> object, CidCache& cache);
  // The class id a record of the object begins with (a new one marks the
  // root metadata dirty).
  CID RecordClassId(ptr<IPersistable> object, CidCache& cache);

 private:
  friend PersistStore* OpenPersistStore(const char*, EOpenMode, const PersistStoreSettings&, const LssEnvironment&);
  explicit PersistStore(const PersistStoreSettings& settings);
  ~PersistStore();

  void Open(const char* lssPath, EOpenMode openMode, const LssEnvironment& environment);
  // A new store: its seid space and its two reserved elements, on a new
  // file or on one whose creation a crash cut short.
  void SetUpNew(bool newFile);
  void ReadRootMetadata(InputArchive in, bool& renamed);

  PersistStoreSettings settings_;
  bool createdNew_ = false;
  bool objectDeletionStarted_ = false;
  ILogStructuredStore* lss_ = nullptr;

  // The root metadata.
  std::atomic<bool> rootMetadataDirty_{false};
  OidHigh oidHigh_ = 0;
  CidMap cids_;
  TypeOpsIdMap typeOpsIds_;

  PSpaceRegistry registry_;
  ElementGate gate_;
  WaitClock* clock_ = nullptr;
  std::unique_ptr<DirtyObjectSetWriter> writer_;
  std::unique_ptr<AsyncJobQueue> loadQueue_;
  std::unique_ptr<AsyncJobQueue> installQueue_;
  // The class of the last record read: it lists IPersistable and can be
  // made.
  std::atomic<const ReflectedClass*> lastReadClass_{nullptr};
};

// Opens (or creates, as the mode says) the store file at lssPath and the
// store over it. Errors of the file propagate as the store file raises them;
// a store file without the root metadata but with other elements raises
// CorruptLSSException. The environment opens the random-access store under the
// file (tests pass their own).
PersistStore* OpenPersistStore(const char* lssPath, EOpenMode openMode, const PersistStoreSettings& settings,
                               const LssEnvironment& environment = {});

// An output stream that keeps nothing and counts the bytes written to it.
class StreamLengthCounter final : public IOutputStream {
 public:
  void WriteStream(const void*, ssize32 n) override { length_ += n; }
  void Flush() override {}
  int64 GetLength() const { return length_; }

 private:
  int64 length_ = 0;
};

}  // namespace orvo
