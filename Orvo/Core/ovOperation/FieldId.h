// The address of one field of one persistent object: the key of the
// field-keyed operation histories and of the pending-send sets.
#pragma once

#include "ovPersistStore/Oid.h"
#include "ovUtils/Archive.h"
#include "ovUtils/Path.h"

namespace orvo {

class TextWriter;

struct FieldId {
  OID oid;
  // For an element of a set field the path goes on with the element's key
  // bytes, for a map entry with its key and the path inside its value.
  Path path;

  FieldId() = default;
  FieldId(OID o, Path p) : oid(o), path(static_cast<Path&&>(p)) {}

  // -1, 0 or +1: by the OID as one unsigned 64-bit number, then by the path
  // bytes as unsigned bytes, a proper prefix first.
  static int Compare(const FieldId& a, const FieldId& b) noexcept {
    if (a.oid.Value() != b.oid.Value()) return a.oid.Value() < b.oid.Value() ? -1 : 1;
    return ComparePaths(a.path, b.path);
  }
  friend bool operator==(const FieldId& a, const FieldId& b) noexcept {
    return a.oid == b.oid && a.path == b.path;
  }
  friend bool operator<(const FieldId& a, const FieldId& b) noexcept { return Compare(a, b) < 0; }

  static int ComparePaths(const Path& a, const Path& b) noexcept;
};

// "FieldId(" the OID "," the path's bytes in hex ")".
void Print(TextWriter& w, const FieldId& f);

// Stored OIDs go through the persistent-reference form: OidHigh (through
// the archive's or the thread's OidHigh hook), then OidLow only when OidHigh
// is not 0.
void SerialiseOid(Archive& ar, OID oid);
InputArchive DeserialiseOid(InputArchive in, OID& oid);

// The OID, then, only for a non-null OID, the compact path length and its
// bytes. A null OID reads back with an empty path.
void SerialiseFieldId(Archive& ar, const FieldId& f);
InputArchive DeserialiseFieldId(InputArchive in, FieldId& f);

}  // namespace orvo
