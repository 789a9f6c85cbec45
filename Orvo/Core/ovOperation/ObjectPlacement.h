// The object-placement history of a working set (OidOps) as local edits of
// reference fields record it: which object sits in which owning position,
// the insertion runs and deleted positions of vectors of references, the
// Vdom of each object's last removal, and the objects each site created.
#pragma once

#include <vector>

#include "ovOperation/FieldId.h"
#include "ovOperation/PendingSends.h"
#include "ovOperation/VectorTime.h"

namespace orvo {

class OidOps;
class PrefBase;
class WorkingSet;
struct ModelFieldEvent;

// An insertion of the event's references into the vector at `field`: each
// new element is prepared with the vector's position, the vector's
// deleted positions open the inserted ones at the extended position of the
// live index, and the insertion run is recorded.
void RecordRefVectorInsert(WorkingSet& ws, RunStamp s, const FieldId& field, const ModelFieldEvent& e,
                           PreparedObjects& out);
// References put into a set field: each element is prepared with the
// field's position.
void RecordSetInsert16(WorkingSet& ws, RunStamp s, const FieldId& field, const ModelFieldEvent& e,
                       PreparedObjects& out);
// Each set reference (null ones skipped) leaves its owning position: its
// placement is erased, its removal Vdom stamped, and its OID listed.
void DetachRefs(OidOps& ops, RunStamp s, const PrefBase* references, ssize32 stride, ssize32 count,
                std::vector<OID>& detached);
// The first creation entry of the OID, under whichever site, is removed;
// false when there is none.
bool ForgetCreated(OidOps& ops, OID oid);

}  // namespace orvo
