// Sub-sections 2 to 5 of the object section: reference vectors, reference
// fields, object placements and set placements of created objects.
// Not built yet: the writers send the end marks only, the readers refuse
// anything else.
#include "ovOperation/DeltaSections.h"
#include "ovOperation/OidHighCoder.h"
#include "ovUtils/Exceptions.h"

namespace orvo {

namespace {

void ReadFieldEnd(DeltaSectionReader& r) {
  FieldId field;
  if (ReadRecordField(r, field)) ThrowDeserialisationException("A delta holds reference records, which are not understood yet");
}

void ReadOidEnd(DeltaSectionReader& r) {
  OID oid;
  r.in = ReadStreamOid(r.in, *r.oidHighs, oid);
  if (!oid.IsNull()) ThrowDeserialisationException("A delta holds object placements, which are not understood yet");
}

}  // namespace

bool DecideRemotePlacement(DeltaSectionReader&, OidOps&, OID, const WireVdom&) {
  throw ProgrammingErrorException("Object placements are not built yet");
}
void ApplyReferenceFieldRecord(DeltaSectionReader&, CompOps&, const FieldId&, const WireVdom&, OID, const WireVdom&) {
  throw ProgrammingErrorException("Reference-field records are not built yet");
}
void ApplySetPlacement(DeltaSectionReader&, CompOps&, OID, const FieldId&) {
  throw ProgrammingErrorException("Set placements are not built yet");
}

void WriteReferenceVectors(DeltaSectionWriter& w, CompOps&) { WriteSectionEnd(w); }
void ReadReferenceVectors(DeltaSectionReader& r, CompOps&) { ReadFieldEnd(r); }
void WriteReferenceFields(DeltaSectionWriter& w, CompOps&, const CreatedSet&) { WriteSectionEnd(w); }
void ReadReferenceFields(DeltaSectionReader& r, CompOps&) { ReadFieldEnd(r); }
void WriteObjectPlacements(DeltaSectionWriter& w, CompOps&) { WriteStreamOid(w.ar, w.oidHighs, OID()); }
void ReadObjectPlacements(DeltaSectionReader& r, CompOps&) { ReadOidEnd(r); }
void WriteSetPlacements(DeltaSectionWriter& w, CompOps&, const CreatedSet&) { WriteStreamOid(w.ar, w.oidHighs, OID()); }
void ReadSetPlacements(DeltaSectionReader& r, CompOps&) { ReadOidEnd(r); }

}  // namespace orvo
