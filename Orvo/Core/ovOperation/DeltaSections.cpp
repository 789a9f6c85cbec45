#include "ovOperation/DeltaSections.h"

#include "ovObject/ReflectionRegistry.h"
#include "ovOperation/OidHighCoder.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovOperation/WorkingSetMgr.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Trace.h"

namespace orvo {

namespace {

template <class T, class C>
void AppendTo(C& to, const std::vector<T>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

bool AppliedChanges::Empty() const {
  return assigned.empty() && offsets.empty() && vectors.empty() && refFields.empty() && refVectors.empty() &&
         objects.empty() && creations.empty() && rodOidHighs.empty();
}

void AppliedChanges::AddTo(PendingSends& pending) const {
  pending.assignments.insert(assigned.begin(), assigned.end());
  pending.offsets.insert(offsets.begin(), offsets.end());
  pending.vectors.insert(vectors.begin(), vectors.end());
  pending.refFields.insert(refFields.begin(), refFields.end());
  pending.refVectors.insert(refVectors.begin(), refVectors.end());
  pending.objects.insert(objects.begin(), objects.end());
  AppendTo(pending.creations, creations);
  AppendTo(pending.rodOidHighs, rodOidHighs);
}

bool DeltaSectionReader::IsOwnOrNewSpace(OID oid) const {
  if (oid.high == 0) return false;
  if (oidHighs->IsNewSpace(oid.high)) return true;
  const WorkingSetMgr* mgr = FindWorkingSetMgr(machine->GetPSpace()->GetCSpace());
  return mgr != nullptr && mgr->FindMachine(oid.high) == machine;
}

void WriteRecordHead(DeltaSectionWriter& w, const FieldId& field, const char* className) {
  WriteCachedFieldId(w.ar, w.caches.fieldIds, w.oidHighs, field);
  WriteCachedString(w.ar, w.caches.strings, className);
}

void WriteSectionEnd(DeltaSectionWriter& w) { WriteCachedFieldId(w.ar, w.caches.fieldIds, w.oidHighs, FieldId()); }

bool ReadRecordField(DeltaSectionReader& r, FieldId& field) {
  r.in = ReadCachedFieldId(r.in, *r.fieldIds, *r.oidHighs, field);
  if (!field.oid.IsNull()) return true;
  if (field.path.GetSize() != 0) ThrowDeserialisationException("A delta record names a field of no object");
  return false;
}

const ReflectedClass& ReadRecordClass(DeltaSectionReader& r) {
  std::string name;
  r.in = ReadCachedString(r.in, *r.strings, name);
  const ReflectedClass* c = ReflectedClassRegistry::Find(SubString(name.data(), name.data() + name.size()));
  if (c == nullptr || !c->IsModel() || !c->CanCreate()) {
    const std::string message = "A delta record names \"" + name + "\", which is no model class that can be made";
    ThrowDeserialisationException(message.c_str());
  }
  return *c;
}

void CheckRecordObject(const DeltaSectionReader& r, const FieldId& field) {
  if (!r.IsOwnOrNewSpace(field.oid)) ThrowDeserialisationException("A delta record names an object outside the working set");
}

ptr<IObject> FindLiveObject(const DeltaSectionReader& r, OID oid) {
  if (r.checking) return {};
  const ptr<IPersistable> p = TryBindObjectGivenOid(oid);
  if (!p) return {};
  return AsIObject(p);
}

ptr<IObject> MakeThrowawayInstance(const ReflectedClass& cls) { return AsIObject(cls.Create()); }

void TraceIgnoredRecord(const char* section, const FieldId& field, const char* why) {
  Tracer t;
  t << "Delta " << section << " record of ";
  Print(t, field);
  t << " ignored: " << why;
}

// ---- vector section stand-in: VectorSection.cpp replaces these three.

void WriteVectorSection(DeltaSectionWriter& w, VectorOps&) {
  WriteSectionEnd(w);
  w.pending.vectors.clear();
}

void ReadVectorSection(DeltaSectionReader& r, VectorOps&) {
  FieldId field;
  if (ReadRecordField(r, field)) ThrowDeserialisationException("Vector records are not understood yet");
}

void FillVectorSection(std::set<FieldId>&, VectorOps&) {}

// ---- end of the vector section stand-in

}  // namespace orvo
