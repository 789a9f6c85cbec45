// Sub-section 1 of the object section: creations, with the contents coder.
// Not built yet: the writer sends the end mark only, the reader refuses
// anything else.
#include "ovOperation/DeltaSections.h"
#include "ovOperation/OidHighCoder.h"
#include "ovUtils/Exceptions.h"

namespace orvo {

void WriteObjectCreations(DeltaSectionWriter& w, CompOps&, CreatedSet&) { WriteStreamOid(w.ar, w.oidHighs, OID()); }

void ReadObjectCreations(DeltaSectionReader& r, CompOps&) {
  OID oid;
  r.in = ReadStreamOid(r.in, *r.oidHighs, oid);
  if (!oid.IsNull()) ThrowDeserialisationException("A delta holds object creations, which are not understood yet");
}

}  // namespace orvo
