// What local recording hands to the delta writers: the objects one
// preparation of a new value found, and the changes a writer has still to
// send to its peer. The sets name each field or object once however often
// it changes (the writer sends its current state); the queues keep order
// and repetitions. A writer's collections change only under its working-set
// machine's mutex.
#pragma once

#include <deque>
#include <set>
#include <vector>

#include "ovOperation/FieldId.h"
#include "ovOperation/VectorTime.h"
#include "ovPersistStore/Oid.h"

namespace orvo {

// Filled while a new value is walked, consumed by the machine.
struct PreparedObjects {
  // Objects made persistent by the walk (not those replicated on demand).
  std::vector<OID> created;
  // Objects whose owning position changed.
  std::vector<OID> moved;
  // The working set's OID space for objects replicated on demand, when the
  // walk opened it.
  std::vector<OidHigh> newRodOidHighs;
  // Vectors of references of new objects whose elements the walk recorded
  // as inserted.
  std::vector<FieldId> refVectors;

  bool Empty() const { return created.empty() && moved.empty() && newRodOidHighs.empty() && refVectors.empty(); }
};

// An object created, or an OID space opened, by an operation.
struct StampedOid {
  RunStamp stamp;
  OID oid;
  friend bool operator==(const StampedOid&, const StampedOid&) = default;
};
struct StampedOidHigh {
  RunStamp stamp;
  OidHigh high = 0;
  friend bool operator==(const StampedOidHigh&, const StampedOidHigh&) = default;
};

// The writer half's pending sends.
struct PendingSends {
  std::set<FieldId> assignments;  // assigned fields, set and map elements
  std::set<FieldId> offsets;      // 64-bit counters
  std::set<FieldId> vectors;      // vectors of values and strings
  std::set<FieldId> refVectors;   // vectors of references
  std::set<FieldId> refFields;    // reference fields
  std::set<OID> objects;          // objects placed, moved or detached
  std::deque<StampedOid> creations;
  std::deque<StampedOidHigh> rodOidHighs;

  // The moved objects into the object set, the vectors into the
  // reference-vector set, the created objects and the opened spaces onto
  // their queues, stamped, in list order.
  void AddPrepared(const PreparedObjects& prepared, RunStamp stamp);
  // Removes the first creation entry of the object; false when none.
  bool RemoveCreation(OID oid);
  bool Empty() const;
  void Clear();
};

}  // namespace orvo
