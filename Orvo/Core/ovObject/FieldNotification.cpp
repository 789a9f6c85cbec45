/*
 * Carries out writes to model fields and spreads the news of each change. Assignments go to the
 * operation hook, when there is one, and invalidate the field's nodes before the new value is
 * stored; insertions and erasures invalidate once the vector has changed, then hand the affected
 * range to the listeners. Public writers share a few helpers that fix this order, so a change to a
 * helper reaches several writers. The listener lists keep removed entries as empty slots while
 * passes run, so that slot indexes stay valid. Constant tables at the end describe the listener
 * interfaces to reflection.
 */
#include "ovObject/FieldNotification.h"

#include <cstring>
#include <optional>

#include "ovObject/DGSystem.h"
#include "ovObject/FieldNotificationListeners.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovObject/OperationCallBacks.h"
#include "ovObject/Reflection.h"
#include "ovObject/TypeByteCode.h"
#include "ovUtils/Exceptions.h"

namespace orvo {

namespace {

// Accepts any byte range within [0, SizeBytes()], the empty one at the very end included: for a
// field of 5 bytes (5, 5) passes, while (3, 6) and (4, 2) throw.
void CheckRange(const RawBuffer& field, ssize32 from, ssize32 to, const char* what) {
  if (from < 0 || from > to || to > field.SizeBytes()) throw ProgrammingErrorException(what);
}

// Copies of `count` elements that may lie inside the vector they go into.
void InsertElements(RawBuffer& vector, ssize32 index, const void* source, ssize32 count, ssize32 elementSize) {
  // The product is not checked here: InsertIntoVectorField16 has already bounded count so that it
  // fits.
  const ssize32 bytes = count * elementSize;
  const auto* src = static_cast<const octet*>(source);
  const auto* data = static_cast<const octet*>(vector.Data());
  // Opening the gap shifts the bytes behind it and may move the buffer, so a source inside the
  // vector would no longer hold the elements meant. Those are copied aside first. A vector without
  // a buffer cannot contain the source and takes the direct path.
  if (data && src >= data && src < data + vector.SizeBytes()) {
    RawBuffer copy;
    copy.Assign(source, bytes);
    std::memcpy(vector.InsertGap(index * elementSize, bytes), copy.Data(), static_cast<size_t>(bytes));
  } else {
    std::memcpy(vector.InsertGap(index * elementSize, bytes), source, static_cast<size_t>(bytes));
  }
}

// Shared by both string widths. Assigning a string to itself skips only the copy: the hook is
// still told and the nodes are still invalidated.
template <class C>
void AssignString(const Path& path, basic_xstring<C>* field, const basic_xstring<C>& value, ptr<IObject> owner) {
  ReportAssignModelField(path, field, owner);
  if (field != &value) *field = value;
}

}  // namespace

// ---------------------------------------------------------------------------
// Writes

void ReportAssignModelField(const Path& path, void* field, ptr<IObject> owner) {
  // The event lives only for this call, since a plain assignment has no AfterAssign to share it
  // with. Without a hook the write still goes on to invalidate.
  if (IOperationCallBacks* hook = GetOperationCallBacks()) {
    ModelFieldEvent e(owner, path, field);
    hook->BeforeAssign(e);
  }
  // The field still holds its old value here. The caller should store right after this, because a
  // node evaluated in between would read the old value and not be invalidated again by this write.
  InvalidateModelField(path, owner.Object);
}

void AssignModelFieldBytes(const Path& path, void* field, const void* value, ssize32 size, ptr<IObject> owner) {
  ReportAssignModelField(path, field, owner);
  // memmove rather than memcpy, because value may be the field itself and memcpy does not allow
  // overlap.
  std::memmove(field, value, static_cast<size_t>(size));
}

void AssignStringModelField(const Path& path, xstring* field, const xstring& value, ptr<IObject> owner) {
  AssignString(path, field, value, owner);
}

void AssignString16ModelField(const Path& path, xstring16* field, const xstring16& value, ptr<IObject> owner) {
  AssignString(path, field, value, owner);
}

namespace {

// BeforeAssign (with the visit of the field's references and the new
// value), invalidate, store, AfterAssign with the same event, the OnAssign
// listeners.
template <class Store>
void AssignReportingPrefs(const Path& path, void* field, const void* value, TypeOps::VisitPrefsFn visitPrefs,
                          ptr<IObject> owner, Store&& store) {
  // One event for both calls: the hook keeps what it resolved in it.
  std::optional<ModelFieldEvent> e;
  // Fetched once, so that BeforeAssign and AfterAssign reach the same hook. The event is filled
  // exactly when this pointer is set, which is what makes the later dereference of e valid.
  IOperationCallBacks* hook = GetOperationCallBacks();
  if (hook) {
    e.emplace(owner, path, field);
    e->VisitPrefs = visitPrefs;
    // Points at the caller's value, which at BeforeAssign has not been stored yet: the hook can
    // compare it with what the field still holds.
    e->NewValue = value;
    hook->BeforeAssign(*e);
  }
  InvalidateModelField(path, owner.Object);
  store();
  if (hook) hook->AfterAssign(*e);
  // Runs with or without a hook, and after AfterAssign, so listeners find the new value in the
  // field.
  FireOnAssign(true, owner, path, field);
}

}  // namespace

void AssignValueWithPrefsModelField(const Path& path, void* field, const void* value,
                                    void (*store)(void* field, const void* value), TypeOps::VisitPrefsFn visitPrefs,
                                    ptr<IObject> owner) {
  // The lambda captures by reference, which is enough because the store runs before this call
  // returns.
  AssignReportingPrefs(path, field, value, visitPrefs, owner, [&] { store(field, value); });
}

void AssignPrefModelField(const Path& path, void* field, const void* value, ssize32 size,
                          TypeOps::VisitPrefsFn visitPrefs, ptr<IObject> owner) {
  // Reference types stored as plain bytes differ from the form above only in the store step.
  // visitPrefs may be null, as it is for the 16-byte values without references.
  AssignReportingPrefs(path, field, value, visitPrefs, owner,
                       [&] { std::memmove(field, value, static_cast<size_t>(size)); });
}

void InsertIntoStringModelField(const Path& path, xstring* field, ssize32 pos, const xchar* bytes, ssize32 count,
                                ptr<IObject> owner) {
  if (count < 0) throw ProgrammingErrorException("InsertIntoStringModelField: negative count");
  // Checking the empty range (pos, pos) allows pos equal to the length, which appends.
  CheckRange(*field, pos, pos, "InsertIntoStringModelField: position outside the string");
  // An empty insertion changes nothing and is not reported, but a bad position has already thrown
  // by now.
  if (count == 0) return;
  field->Insert(pos, bytes, count);
  // The elements are named by their place in the string, not by bytes: bytes may have pointed into
  // the string, whose contents the insertion has shifted. One-byte elements make index and count
  // byte numbers.
  NotifyVectorInsert(path, field, pos, field->Data() + pos, count, 1, nullptr, owner);
}

void EraseFromVectorModelField(const Path& path, RawBuffer* field, ssize32 from, ssize32 to, ptr<IObject> owner) {
  CheckRange(*field, from, to, "EraseFromVectorModelField: range outside the field");
  const ssize32 count = to - from;
  if (count == 0) return;
  // The hook is told while the doomed bytes are still in the field. With an element size of 1 the
  // report is in bytes even when the vector's elements are wider: from 4 to 12 gives index 4,
  // count 8, and listeners hear [4, 12).
  ReportVectorErase(path, field, from, count, 1, nullptr, owner);
  field->Erase(from, count);
  NotifyVectorErase(path, field, from, count, owner);
}

namespace {

// The hook's event of a vector change: `count` elements from `index` (bytes
// for strings), of elementSize bytes each; an insertion's elements; the
// element type's visit of references, when its elements hold any.
ModelFieldEvent VectorEvent(ptr<IObject> owner, const Path& path, void* vector, ssize32 index, ssize32 count,
                            ssize32 elementSize, const void* elements, TypeOps::VisitPrefsFn visitPrefs) {
  // elements is null for an erasure, whose elements are found in the vector itself, and visitPrefs
  // is null when there are no references to visit.
  ModelFieldEvent e(owner, path, vector);
  e.Index = index;
  e.Count = count;
  e.Elements = elements;
  e.ElementSize = elementSize;
  e.VisitPrefs = visitPrefs;
  return e;
}

// What follows a local insertion of count > 0 elements once they are in:
// the field's nodes are invalidated, then the insertion's listeners hear
// it, then the end of the notification.
void AfterLocalVectorInsert(const Path& path, void* vector, ssize32 index, ssize32 count, ptr<IObject> owner) {
  // Invalidation comes before the listeners, so that one which reads a node of this field gets a
  // value computed from the new contents. Inserting 3 elements at 2 then gives them [2, 5).
  InvalidateModelField(path, owner.Object);
  FireOnVectorInsert(true, owner, path, vector, index, index + count);
  FireEndVectorFieldNotification(true, owner, path, vector);
}

}  // namespace

// Tells the hook only; it neither erases nor invalidates. The caller must call it before erasing
// and NotifyVectorErase afterwards, and it does not filter out a count of zero itself.
void ReportVectorErase(const Path& path, void* vector, ssize32 index, ssize32 count, ssize32 elementSize,
                       TypeOps::VisitPrefsFn visitPrefs, ptr<IObject> owner) {
  if (IOperationCallBacks* hook = GetOperationCallBacks()) {
    ModelFieldEvent e = VectorEvent(owner, path, vector, index, count, elementSize, nullptr, visitPrefs);
    hook->BeforeVectorErase(e);
  }
}

void NotifyVectorInsert(const Path& path, void* vector, ssize32 index, const void* elements, ssize32 count,
                        ssize32 elementSize, TypeOps::VisitPrefsFn visitPrefs, ptr<IObject> owner) {
  if (count <= 0) return;
  // The hook comes first, ahead of the invalidation and the listeners, and sees the elements
  // already in the vector.
  if (IOperationCallBacks* hook = GetOperationCallBacks()) {
    ModelFieldEvent e = VectorEvent(owner, path, vector, index, count, elementSize, elements, visitPrefs);
    hook->AfterVectorInsert(e);
  }
  AfterLocalVectorInsert(path, vector, index, count, owner);
}

// Does not call the hook, which must have been told while the elements still existed. The count
// test also spares callers from reporting an empty range.
void NotifyVectorErase(const Path& path, void* vector, ssize32 index, ssize32 count, ptr<IObject> owner) {
  if (count <= 0) return;
  InvalidateModelField(path, owner.Object);
  FireOnVectorErase(true, owner, path, vector, index, index + count);
  FireEndVectorFieldNotification(true, owner, path, vector);
}

void InsertIntoVectorField16(const Path& path, RawBuffer* vector, ssize32 index, const void* source, ssize32 count,
                             ssize32 elementSize, ptr<IObject> owner) {
  // A zero or negative count returns before the index is looked at, so a bad index goes unnoticed
  // then. The string form differs: it throws on a negative count.
  if (count <= 0) return;
  const ssize32 size = vector->SizeBytes() / elementSize;
  if (index < 0 || index > size) throw ProgrammingErrorException("InsertIntoVectorField16: index outside the vector");
  // Dividing the room left avoids the overflow that count * elementSize could cause. With 32 bytes
  // held and 16-byte elements the limit is 134217725 more. It is tested before the hook runs, so a
  // refused insertion is never reported.
  if (count > (INT32_MAX - vector->SizeBytes()) / elementSize) ThrowSizeOutOfRange();
  // Declared outside the hook's block because source may point into it until InsertElements has
  // copied the elements.
  RawBuffer kept;
  if (IOperationCallBacks* hook = GetOperationCallBacks()) {
    ModelFieldEvent e = VectorEvent(owner, path, vector, index, count, elementSize, source, nullptr);
    // The hook sees the vector before the insertion, and may set LeaveOut in the event to keep
    // some elements out.
    hook->InsertIntoVector16(e);
    if (e.LeaveOut != nullptr) {
      const auto* elements = static_cast<const octet*>(source);
      for (ssize32 i = 0; i < count; ++i) {
        const octet* element = elements + static_cast<size_t>(i) * static_cast<size_t>(elementSize);
        // Accepted elements are packed in their original order: of four 16-byte elements with the
        // second left out, kept holds 48 bytes and count becomes 3. The vector is still unchanged,
        // so a source inside it reads correctly.
        if (!e.LeaveOut(element)) std::memcpy(kept.InsertGap(kept.SizeBytes(), elementSize), element, static_cast<size_t>(elementSize));
      }
      source = kept.Data();
      count = kept.SizeBytes() / elementSize;
      // With everything left out the vector stays as it was, so nothing is invalidated and no
      // listener is called, though the hook was told.
      if (count == 0) return;
    }
  }
  InsertElements(*vector, index, source, count, elementSize);
  // Uses the reduced count, so listeners get the range really inserted: at index 1 with 3 elements
  // kept, [1, 4).
  AfterLocalVectorInsert(path, vector, index, count, owner);
}

void EraseFromVectorField16(const Path& path, RawBuffer* vector, ssize32 first, ssize32 count, ssize32 elementSize,
                            ptr<IObject> owner) {
  if (count <= 0) return;
  const ssize32 size = vector->SizeBytes() / elementSize;
  // Comparing with size - count avoids overflow in first + count. With 5 elements and count 3,
  // first may be at most 2; a count above the size makes the limit negative and rejects every
  // first.
  if (first < 0 || first > size - count) {
    throw ProgrammingErrorException("EraseFromVectorField16: range outside the vector");
  }
  if (IOperationCallBacks* hook = GetOperationCallBacks()) {
    ModelFieldEvent e = VectorEvent(owner, path, vector, first, count, elementSize, nullptr, nullptr);
    hook->EraseFromVector16(e);
  }
  // Erase takes bytes while the event and the listeners take elements: first 2 and count 3 of
  // 16-byte elements erase 48 bytes at offset 32, reported as [2, 5).
  vector->Erase(first * elementSize, count * elementSize);
  NotifyVectorErase(path, vector, first, count, owner);
}

// Outside an evaluation there is no reader to record, so it returns before touching the path.
void ReadBarrierOnSubField(Path& path, uint32 index, ptr<IObject> owner) {
  DGSystem* system = FindThreadDGSystem();
  if (!system || !system->GetNodeUnderEvaluation()) return;
  // The destructor takes the index off the caller's path even when the barrier throws. added keeps
  // what PushIndex returned, the amount Pop must take away.
  struct Step {
    Path& path;
    ssize32 added;
    ~Step() { path.Pop(added); }
  } step{path, path.PushIndex(index)};
  ModelFieldReadBarrier(path, owner);
}

// ---------------------------------------------------------------------------
// Listener lists

void FieldNotificationListeners::Add(const AnyInterface& listener) {
  // Adding the same listener twice gives it two slots, and it takes two calls of Remove to take
  // both out.
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.PushBack(listener);
  numSlots_.store(entries_.Count(), std::memory_order_relaxed);
}

// Empties the slot instead of closing the gap, so that the indexes used by a running pass still
// mean the same entries. The search runs from the end, so the latest of several equal entries
// goes: with A, B, A, removing A answers 2. Answers -1 when the listener is not found. numSlots_
// stays as it is, since the slot remains.
ssize32 FieldNotificationListeners::Remove(const AnyInterface& listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (ssize32 i = entries_.Count() - 1; i >= 0; --i) {
    if (entries_[i] == listener) {
      entries_[i] = AnyInterface{};
      ++removed_;
      return i;
    }
  }
  return -1;
}

// Must be paired with EndPass: depth_ counts the passes under way, nested ones included, and the
// slots are not compacted until it returns to 0. Listeners added later lie beyond the count
// answered here.
ssize32 FieldNotificationListeners::BeginPass() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++depth_;
  return entries_.Count();
}

void FieldNotificationListeners::EndPass() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the end of the last running pass may compact, and only once more than kCompactAfter slots
  // are empty; otherwise the empty slots simply wait.
  if (--depth_ != 0 || removed_ <= kCompactAfter) return;
  xvector<AnyInterface> kept;
  for (const AnyInterface& e : entries_) {
    if (e.Object) {
      kept.PushBack(e);
    } else {
      --removed_;
    }
  }
  // The survivors keep their order but move to lower indexes, so a slot index obtained earlier,
  // such as one from Remove, no longer holds after this.
  entries_ = static_cast<xvector<AnyInterface>&&>(kept);
  numSlots_.store(entries_.Count(), std::memory_order_relaxed);
}

// Answers a copy, and the lock is released on return, so the entry can be called without holding
// the mutex, which is not recursive. A removed listener's slot comes back with a null Object.
AnyInterface FieldNotificationListeners::EntryAt(ssize32 i) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_[i];
}

// Counts empty slots too. After three additions and one removal this gives 3 and GetNumRemoved 1,
// until a compaction.
ssize32 FieldNotificationListeners::GetNumSlots() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.Count();
}

int32 FieldNotificationListeners::GetNumRemoved() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return removed_;
}

// Created once and never destroyed: listeners may fire during static
// destruction.
FieldNotificationListeners& GetVectorFieldListeners() {
  static auto* list = new FieldNotificationListeners;
  return *list;
}
// Each interface has its own list with its own lock and pass depth, so a long pass over one kind
// of listener does not delay compaction of another.
FieldNotificationListeners& GetAssignableFieldListeners() {
  static auto* list = new FieldNotificationListeners;
  return *list;
}
FieldNotificationListeners& GetOffsetableFieldListeners() {
  static auto* list = new FieldNotificationListeners;
  return *list;
}
FieldNotificationListeners& GetSetFieldListeners() {
  static auto* list = new FieldNotificationListeners;
  return *list;
}

void AddVectorFieldListener(ptr<IVectorFieldNotifications> listener) { GetVectorFieldListeners().Add(listener); }
// Answers the index of the slot emptied, or -1 when the listener was not in the list.
ssize32 RemoveVectorFieldListener(ptr<IVectorFieldNotifications> listener) {
  return GetVectorFieldListeners().Remove(listener);
}

void FireOnVectorInsert(bool localOp, ptr<IObject> obj, const Path& path, FieldAddress fa, ssize32 i1, ssize32 i2) {
  GetVectorFieldListeners().Fire([&](const AnyInterface& l) {
    ptr<IVectorFieldNotifications>::FromAny(l).OnVectorInsert(localOp, obj, path, fa, i1, i2);
  });
}

// The range counts positions from before the erasure. When NotifyVectorErase calls this the
// elements are gone, so i2 can lie past the end: erasing the last 2 of 5 reports [3, 5) on a
// vector that now holds 3.
void FireOnVectorErase(bool localOp, ptr<IObject> obj, const Path& path, FieldAddress fa, ssize32 i1, ssize32 i2) {
  GetVectorFieldListeners().Fire([&](const AnyInterface& l) {
    ptr<IVectorFieldNotifications>::FromAny(l).OnVectorErase(localOp, obj, path, fa, i1, i2);
  });
}

void FireEndVectorFieldNotification(bool localOp, ptr<IObject> obj, const Path& path, FieldAddress fa) {
  GetVectorFieldListeners().Fire([&](const AnyInterface& l) {
    ptr<IVectorFieldNotifications>::FromAny(l).EndVectorFieldNotification(localOp, obj, path, fa);
  });
}

// Among the writes above only those that go through AssignReportingPrefs end here; plain byte and
// string assignments do not call OnAssign listeners.
void FireOnAssign(bool localOp, ptr<IObject> obj, const Path& path, FieldAddress fa) {
  GetAssignableFieldListeners().Fire([&](const AnyInterface& l) {
    ptr<IAssignableFieldNotifications>::FromAny(l).OnAssign(localOp, obj, path, fa);
  });
}

void FireOnOffset(ptr<IObject> obj, const Path& path, FieldAddress fa, int64 offset) {
  GetOffsetableFieldListeners().Fire([&](const AnyInterface& l) {
    ptr<IOffsetableFieldNotifications>::FromAny(l).OnOffset(false, obj, path, fa, offset);
  });
}

void FireOnSetInsert(ptr<IObject> obj, const Path& path, FieldAddress fa) {
  GetSetFieldListeners().Fire([&](const AnyInterface& l) {
    ptr<ISetFieldNotifications>::FromAny(l).OnSetInsert(false, obj, path, fa);
  });
}

void FireOnSetDelete(ptr<IObject> obj, const Path& path, FieldAddress fa) {
  GetSetFieldListeners().Fire([&](const AnyInterface& l) {
    ptr<ISetFieldNotifications>::FromAny(l).OnSetDelete(false, obj, path, fa);
  });
}

// ---------------------------------------------------------------------------
// Reflection of the listener interfaces

namespace {

const ConstStringZ kListenerStrings[] = {"orvo::IObject", "orvo::Path", "orvo::FieldAddress"};

const octet kBoolArg[] = {FT_BOOL};
const octet kObjectArg[] = {FT_INTERFACE_POINTER, FT_INTERFACE, 0, 0};
const octet kPathArg[] = {FT_REFERENCE, FT_CONST, FT_CLASS, 1, 0};
const octet kFieldAddressArg[] = {FT_TYPEDEF, 2, 0};
const octet kIndexArg[] = {FT_INT32};
const octet kOffsetArg[] = {FT_INT64};

// The argument tables list the parameters in the order of the listener methods, without the
// leading self.
const ReflectedArg kFieldArgs[] = {
    {"localOp", kBoolArg}, {"obj", kObjectArg}, {"path", kPathArg}, {"fa", kFieldAddressArg}};
const ReflectedArg kRangeArgs[] = {{"localOp", kBoolArg}, {"obj", kObjectArg}, {"path", kPathArg},
                                   {"fa", kFieldAddressArg}, {"i1", kIndexArg},  {"i2", kIndexArg}};
const ReflectedArg kOffsetArgs[] = {{"localOp", kBoolArg},         {"obj", kObjectArg},       {"path", kPathArg},
                                    {"fa", kFieldAddressArg}, {"offset", kOffsetArg}};

const ConstStringZ kIObjectBase[] = {"orvo::IObject"};
constexpr ssize32 kIObjectSlots = 7;

// Entries follow the order of the function pointers in the interface's Table. The argument counts
// are written by hand: 6 for kRangeArgs, 4 for kFieldArgs, 5 for kOffsetArgs. A change to one of
// those arrays needs the matching number changed here and below.
const ReflectedInterfaceMethod kVectorMethods[] = {
    {{"OnVectorInsert", nullptr, kRangeArgs, 6, 0}, false},
    {{"OnVectorErase", nullptr, kRangeArgs, 6, 0}, false},
    {{"EndVectorFieldNotification", nullptr, kFieldArgs, 4, 0}, false},
};
const ReflectedInterfaceMethod kAssignableMethods[] = {{{"OnAssign", nullptr, kFieldArgs, 4, 0}, false}};
const ReflectedInterfaceMethod kOffsetableMethods[] = {{{"OnOffset", nullptr, kOffsetArgs, 5, 0}, false}};
const ReflectedInterfaceMethod kSetMethods[] = {
    {{"OnSetInsert", nullptr, kFieldArgs, 4, 0}, false},
    {{"OnSetDelete", nullptr, kFieldArgs, 4, 0}, false},
};

// The number after the method table is its length, 3 here, and must be raised along with the table
// when a method is added.
const ReflectedInterface kVectorInterface = {
    "orvo::IVectorFieldNotifications", 0, kIObjectBase, 1, kIObjectSlots, kVectorMethods, 3, nullptr, 0,
    kListenerStrings};
const ReflectedInterface kAssignableInterface = {
    "orvo::IAssignableFieldNotifications", 0, kIObjectBase, 1, kIObjectSlots, kAssignableMethods, 1, nullptr, 0,
    kListenerStrings};
const ReflectedInterface kOffsetableInterface = {
    "orvo::IOffsetableFieldNotifications", 0, kIObjectBase, 1, kIObjectSlots, kOffsetableMethods, 1, nullptr, 0,
    kListenerStrings};
const ReflectedInterface kSetInterface = {
    "orvo::ISetFieldNotifications", 0, kIObjectBase, 1, kIObjectSlots, kSetMethods, 2, nullptr, 0,
    kListenerStrings};

}  // namespace

const ReflectedInterface& IVectorFieldNotifications::GetReflectedInterface() { return kVectorInterface; }
const ReflectedInterface& IAssignableFieldNotifications::GetReflectedInterface() { return kAssignableInterface; }
const ReflectedInterface& IOffsetableFieldNotifications::GetReflectedInterface() { return kOffsetableInterface; }
const ReflectedInterface& ISetFieldNotifications::GetReflectedInterface() { return kSetInterface; }

}  // namespace orvo
