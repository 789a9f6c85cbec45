// The working-set manager of a persistent space: which working set owns
// each OID space (and so each object, by the OidHigh of its OID), which
// machine is open for each working set, the machines touched by the current
// write transaction, and the answers to the space's questions about objects
// its store does not hold.
//
// One manager per persistent space, stored as its root "WorkingSetMgr" and
// held by its object space. Its body:
//
//   compact schema 1, slotCount as 4 raw bytes, compact entry count, then
//   per entry in ascending OidHigh order the OidHigh and the slot, each as
//   4 raw bytes
//
// Slot -1 marks an OID space of objects replicated on demand. Used under the
// object-space lock of the persistent space.
#pragma once

#include <map>
#include <vector>

#include "ovOperation/HistoryMap.h"
#include "ovPersistStore/AsyncBind.h"

namespace orvo {

class WorkingSetMachine;

const ReflectedClass& GetReflectedClass_WorkingSetMgr();

class WorkingSetMgr : public HistoryObject<WorkingSetMgr> {
 public:
  static const ReflectedClass& Record() { return GetReflectedClass_WorkingSetMgr(); }

  // What OnMissingObject answers.
  enum : int32 { kRequested = 1, kDoesNotExist = 2, kUnknownSpace = 3 };

  WorkingSetMgr() = default;
  WorkingSetMgr(const WorkingSetMgr&) = delete;
  WorkingSetMgr& operator=(const WorkingSetMgr&) = delete;
  // Clears its object space's pointer to it.
  ~WorkingSetMgr() override;

  // The open machine of the working set that owns the space; null for an
  // unknown space, one of objects replicated on demand (-1) and a working
  // set that is not open.
  WorkingSetMachine* FindMachine(OidHigh high) const;
  // A new slot, which marks the manager dirty.
  int32 NewSlot();
  int32 GetSlotCount() const { return slotCount_; }
  // The slot recorded for the space; false when none is.
  bool FindSlot(OidHigh high, int32& slot) const;
  // Records the space's slot (-1: objects replicated on demand) and marks
  // the manager dirty.
  void MapOidHigh(OidHigh high, int32 slot);
  // The open machine of a slot (0 to slotCount - 1), or none.
  void SetMachine(int32 slot, WorkingSetMachine* machine);

  // The machines touched by the current write transaction, in the order
  // first touched; taking empties the list.
  void AddTouchedMachine(WorkingSetMachine* machine) { touchedMachines_.push_back(machine); }
  std::vector<WorkingSetMachine*> TakeTouchedMachines();

  // Asked for an object the store does not hold: kRequested when an open
  // working set will fetch it (or, as custodian, may still receive it),
  // kDoesNotExist when it cannot exist, kUnknownSpace when no open working
  // set knows its space.
  int32 OnMissingObject(OidLow low, OidHigh high);
  // Nobody waits for the object any more.
  void OnMissingObjectDropped(OidLow low, OidHigh high);

  // ---- IObject, IPersistable and IAsyncBindRequestHandler
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<WorkingSetMgr, IPersistable, IAsyncBindRequestHandler>(this, i);
  }
  // The answers of OnMissingObject as Pending, DoesNotExist and NotHandled.
  MAsyncBind BeginAsyncBindRequest(OID oid);
  void EndAsyncBindRequest(OID oid) { OnMissingObjectDropped(oid.low, oid.high); }
  void VisitObjects(IObjectVisitor&) {}
  void VisitPrefs(IPrefVisitor&) {}
  void Serialise(Archive& ar);
  // Accepts schema 1; slots outside -1 to slotCount - 1, a negative slot
  // count or OidHighs out of order are corrupt data.
  InputArchive Deserialise(InputArchive in);

  // For GetWorkingSetMgr: the object space that holds the manager.
  void SetHolder(CSpace* cspace) { holder_ = cspace; }

 private:
  std::vector<WorkingSetMachine*> touchedMachines_;
  // Grows to the highest slot that has had a machine: slots beyond have
  // none.
  std::vector<WorkingSetMachine*> machines_;
  int32 slotCount_ = 0;
  std::map<OidHigh, int32> oidHighSlots_;
  CSpace* holder_ = nullptr;
};

// The manager of the thread's persistent space: the one its object space
// holds; else its root "WorkingSetMgr", created when absent, which becomes
// a collector root of the object space and the persistent space's handler
// of missing objects. ProgrammingErrorException when the thread has no
// persistent space, DeserialisationException when the root is of another class.
WorkingSetMgr& GetWorkingSetMgr();
// The manager an object space holds, or null when it holds none (nothing is
// created).
WorkingSetMgr* FindWorkingSetMgr(CSpace* cspace);

}  // namespace orvo
