/*
 * Keeps two tables joined by slot number: a stored map from OidHigh to slot, and an in-memory list
 * of the open machine at each slot. GetWorkingSetMgr finds or creates the manager and installs it
 * in its object space, where later calls find it directly. Questions about missing objects go to
 * the open machines in slot order, and the first one that claims the object settles the answer.
 * Only the slot count and the map are serialised, so machines have to be set again after a load.
 */
#include "ovOperation/WorkingSetMgr.h"

#include "ovLss/LogStructuredStore.h"
#include "ovObject/CSpace.h"
#include "ovOperation/WorkingSet.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovOperation/gen/WorkingSetMachine.h"
#include "ovOperation/gen/WorkingSetMgr.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/ThreadPSpace.h"

namespace orvo {

namespace {

// The object space's word that holds its manager.
constexpr int kMgrSlot = 1;
constexpr std::size_t kEntryBytes = 8;

}  // namespace

WorkingSetMgr::~WorkingSetMgr() {
  // The slot is cleared only while it still points here; a manager that was not installed has no
  // holder and leaves it alone.
  if (holder_ != nullptr && holder_->GetPtrSlotArray()[kMgrSlot] == this) holder_->GetPtrSlotArray()[kMgrSlot] = nullptr;
}

WorkingSetMachine* WorkingSetMgr::FindMachine(OidHigh high) const {
  const auto it = oidHighSlots_.find(high);
  if (it == oidHighSlots_.end() || it->second < 0) return nullptr;
  const auto slot = static_cast<std::size_t>(it->second);
  // A slot at or past the end of the list is valid: it has simply had no machine since the list
  // was last cleared.
  return slot < machines_.size() ? machines_[slot] : nullptr;
}

int32 WorkingSetMgr::NewSlot() {
  const int32 s = slotCount_++;
  MarkDirty();
  return s;
}

bool WorkingSetMgr::FindSlot(OidHigh high, int32& slot) const {
  const auto it = oidHighSlots_.find(high);
  if (it == oidHighSlots_.end()) return false;
  slot = it->second;
  return true;
}

void WorkingSetMgr::MapOidHigh(OidHigh high, int32 slot) {
  oidHighSlots_[high] = slot;
  MarkDirty();
}

void WorkingSetMgr::SetMachine(int32 slot, WorkingSetMachine* machine) {
  if (slot < 0 || slot >= slotCount_) throw ProgrammingErrorException("WorkingSetMgr::SetMachine : no such slot");
  const auto s = static_cast<std::size_t>(slot);
  if (s >= machines_.size()) {
    // Clearing a slot past the end needs no growth, since it already reads as none.
    if (machine == nullptr) return;
    machines_.resize(s + 1, nullptr);
  }
  machines_[s] = machine;
}

std::vector<WorkingSetMachine*> WorkingSetMgr::TakeTouchedMachines() {
  std::vector<WorkingSetMachine*> taken;
  taken.swap(touchedMachines_);
  return taken;
}

int32 WorkingSetMgr::OnMissingObject(OidLow low, OidHigh high) {
  for (WorkingSetMachine* m : machines_) {
    if (m == nullptr) continue;
    // This test comes before IsRodObject, so an OID whose high part is rodOidHigh is refused
    // without a request being recorded.
    if (high == m->GetWorkingSet().rodOidHigh) return kDoesNotExist;
    if (!m->IsRodObject(OID{low, high})) continue;
    if (m->IsCustodian()) {
      // A custodian gave out every OID of the space below its next one: an
      // object among them that is missing was deleted.
      const uint32 next = m->GetPSpace()->GetPersistStore()->GetLss()->GetNextSeidLow(high);
      // With next at 50, low 49 was given out and is gone, while low 50 may still arrive. No
      // request is recorded on this path.
      return low < next ? kDoesNotExist : kRequested;
    }
    m->AddRodRequest(OID{low, high});
    return kRequested;
  }
  return kUnknownSpace;
}

void WorkingSetMgr::OnMissingObjectDropped(OidLow low, OidHigh high) {
  // Which machine took the request is not remembered, so each open one is told, including those
  // that hold no such request.
  for (WorkingSetMachine* m : machines_)
    if (m != nullptr) m->RemoveRodRequest(OID{low, high});
}

MAsyncBind WorkingSetMgr::BeginAsyncBindRequest(OID oid) {
  MAsyncBind answer;
  switch (OnMissingObject(oid.low, oid.high)) {
    case kRequested: answer.result = EAsyncBindResult::Pending; break;
    case kDoesNotExist: answer.result = EAsyncBindResult::DoesNotExist; break;
    default: answer.result = EAsyncBindResult::NotHandled; break;
  }
  return answer;
}

void WorkingSetMgr::Serialise(Archive& ar) {
  ar.WriteCompactUInt32(1);
  ar.WriteInt32(slotCount_);
  ar.WriteCompactUInt32(static_cast<uint32>(oidHighSlots_.size()));
  // The map iterates in ascending OidHigh order, which Deserialise insists on.
  for (const auto& [high, slot] : oidHighSlots_) {
    ar.WriteScalar(high);
    ar.WriteInt32(slot);
  }
}

InputArchive WorkingSetMgr::Deserialise(InputArchive in) {
  in = history::ReadSchema1(in);
  int32 slotCount = 0;
  in = ReadInt32(in, slotCount);
  if (slotCount < 0) history::ThrowCorruptMap("a working-set manager has a negative slot count");
  uint32 n = 0;
  in = DecodeCount(in, n, kEntryBytes);
  // Entries are gathered in locals and installed after the last check, so corrupt input that
  // throws leaves the manager's fields unchanged.
  std::map<OidHigh, int32> slots;
  for (uint32 i = 0; i < n; ++i) {
    OidHigh high = 0;
    int32 slot = 0;
    in = ReadScalar(in, high);
    in = ReadInt32(in, slot);
    // With a slot count of 2, the slots accepted are -1, 0 and 1.
    if (slot < -1 || slot >= slotCount) history::ThrowCorruptMap("a working-set manager's slot is out of range");
    // Strict ascent also rules out duplicates, and makes the end the right hint for the insertion
    // below.
    if (!slots.empty() && slots.rbegin()->first >= high) history::ThrowCorruptMap("a working-set manager's spaces are out of order");
    slots.emplace_hint(slots.end(), high, slot);
  }
  slotCount_ = slotCount;
  oidHighSlots_.swap(slots);
  machines_.clear();
  return in;
}

WorkingSetMgr* FindWorkingSetMgr(CSpace* cspace) {
  return cspace == nullptr ? nullptr : static_cast<WorkingSetMgr*>(cspace->GetPtrSlotArray()[kMgrSlot]);
}

WorkingSetMgr& GetWorkingSetMgr() {
  PSpace& space = RequireThreadPSpace("GetWorkingSetMgr");
  CSpace* cspace = space.GetCSpace();
  // A reference to the slot itself, so that assigning to it below installs the manager.
  void*& held = cspace->GetPtrSlotArray()[kMgrSlot];
  if (held != nullptr) return *static_cast<WorkingSetMgr*>(held);
  const ptr<IPersistable> root = BootstrapPSpaceRoot(GetReflectedClass_WorkingSetMgr(), "WorkingSetMgr");
  if (!root) history::ThrowCorruptMap("the root \"WorkingSetMgr\" is of another class");
  auto* mgr = static_cast<WorkingSetMgr*>(root.Object);
  cspace->AddGcRoot(mgr->AsIObject());
  // Lets the destructor find the slot it must clear.
  mgr->SetHolder(cspace);
  held = mgr;
  space.SetAsyncBindRequestHandler(gen::InterfaceOf<IAsyncBindRequestHandler>(mgr));
  return *mgr;
}

}  // namespace orvo
