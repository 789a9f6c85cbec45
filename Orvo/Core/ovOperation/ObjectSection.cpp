// The object section of a delta message: its five sub-sections in order.
#include "ovOperation/DeltaSections.h"

namespace orvo {

void WriteObjectSection(DeltaSectionWriter& w, CompOps& c) {
  CreatedSet created;
  WriteObjectCreations(w, c, created);
  WriteReferenceVectors(w, c);
  WriteReferenceFields(w, c, created);
  WriteObjectPlacements(w, c);
  WriteSetPlacements(w, c, created);
  w.pending.creations.clear();
  w.pending.refVectors.clear();
  w.pending.refFields.clear();
  w.pending.objects.clear();
}

void ReadObjectSection(DeltaSectionReader& r, CompOps& c) {
  ReadObjectCreations(r, c);
  ReadReferenceVectors(r, c);
  ReadReferenceFields(r, c);
  ReadObjectPlacements(r, c);
  ReadSetPlacements(r, c);
}

}  // namespace orvo
