// The object-placement history of a working set (OidOps) as local edits of
// reference fields record it: which object sits in which owning position,
// the insertion runs and deleted positions of vectors of references, the
// Vdom of each object's last removal or move into a position (an object
// made persistent where it is first placed has none), and the objects each
// site created; and the moves of objects between owning positions that
// deltas from peers apply, which change the fields without recording
// anything.
#pragma once

#include <optional>
#include <vector>

#include "ovObject/TypeByteCode.h"
#include "ovOperation/DeltaValueCoder.h"
#include "ovOperation/FieldId.h"
#include "ovOperation/PendingSends.h"
#include "ovOperation/VectorTime.h"
#include "ovPersistStore/Persistable.h"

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

// ---- applying the placements a peer sent

// A position bound for a change a peer made: its holder, loaded when it is
// not resident (absent or deleted raises DerefDanglingOidException), and
// the field, or none when the path does not resolve here. Binding marks the
// holder dirty, and the tree leaf of each map entry on the path (an entry
// changed in place would otherwise not be stored), and invalidates the
// dependency-graph nodes at and below the field.
struct BoundPosition {
  ptr<IPersistable> holder;
  std::optional<ResolvedField> field;
};
BoundPosition BindPosition(const FieldId& position);

// What the field at the position is, by its type after the qualifiers:
// FT_PREF for a reference (pref or cref), FT_VECTOR, FT_SET, else 0 (also
// for a path that does not resolve). Changes nothing.
ETypeByteCode KindOfPosition(const FieldId& position);

// Takes the object out of the field at its old position: a reference that
// holds it is cleared; in a vector its first element is removed and its
// extended position covered in the vector's deleted positions; from a set
// its key is erased. The field's listeners are told (as changes not made
// here); any other field is left alone.
void RemoveFromOwner(OidOps& ops, const FieldId& old, OID oid);
// Inserts the object into the set field at the position (kept when there)
// and tells the set's listeners.
void AddToSet(OID oid, const FieldId& set);
// The object's owning position becomes the given one: an object placed
// elsewhere (or here) is first taken out of its old field.
void Place(OidOps& ops, const FieldId& position, OID oid);

// Where an object that the placement history places nowhere is an element
// of a vector of references: an object written into such a vector of its
// holder before the holder was recorded, by a build that gave those
// elements no place (a copy or a duplicate of a chat: its messages were
// made, and the holder with them, by one transaction). The first vector of
// references of an object that the transaction which made this one made
// too, that holds it; none when there is none.
std::optional<FieldId> FindUnplacedElement(OidOps& ops, OID oid);

// The B+tree a reference holds (a null reference raises
// DerefNullPrefException): erasing a key, false when absent or the tree is
// empty; inserting an entry, never overwriting, true when it was absent.
bool EraseFromTreeByRef(const PrefBase& tree, const void* key);
bool InsertIntoTreeByRef(const PrefBase& tree, const void* entry);

}  // namespace orvo
