/*
 * Orders, prints and stores field addresses, with the OID's stored form deciding whether a path
 * follows it.
 */
#include "ovOperation/FieldId.h"

#include <algorithm>
#include <cstring>

#include "ovPersistStore/Pref.h"
#include "ovUtils/TextWriter.h"

namespace orvo {

int FieldId::ComparePaths(const Path& a, const Path& b) noexcept {
  const ssize32 n = std::min(a.GetSize(), b.GetSize());
  // memcmp compares unsigned bytes and sees only the common length; on a tie the shorter path
  // comes first, so 01 02 sorts before 01 02 00.
  if (n > 0) {
    const int c = std::memcmp(a.GetBytes(), b.GetBytes(), static_cast<std::size_t>(n));
    if (c != 0) return c < 0 ? -1 : 1;
  }
  return a.GetSize() == b.GetSize() ? 0 : (a.GetSize() < b.GetSize() ? -1 : 1);
}

void Print(TextWriter& w, const FieldId& f) {
  static constexpr char kHex[] = "0123456789abcdef";
  w << "FieldId(";
  WriteOid(w, f.oid);
  w << ",";
  for (octet b : f.path) {
    const char digits[3] = {kHex[b >> 4], kHex[b & 15], 0};
    w << digits;
  }
  w << ")";
}

void SerialiseOid(Archive& ar, OID oid) { SerialisePref(ar, PrefBase(oid)); }

InputArchive DeserialiseOid(InputArchive in, OID& oid) {
  PrefBase p;
  in = DeserialisePref(in, p);
  oid = p.GetOid();
  return in;
}

void SerialiseFieldId(Archive& ar, const FieldId& f) {
  SerialiseOid(ar, f.oid);
  if (!f.oid.IsNull()) f.path.Serialise(ar);
}

InputArchive DeserialiseFieldId(InputArchive in, FieldId& f) {
  OID oid;
  in = DeserialiseOid(in, oid);
  // Both parts are read into locals, so f keeps its old address when a read throws.
  Path path;
  if (!oid.IsNull()) in = path.ReadFromMemory(in);
  f.oid = oid;
  f.path = static_cast<Path&&>(path);
  return in;
}

}  // namespace orvo
