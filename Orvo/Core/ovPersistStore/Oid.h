// Object ids. Every persistent object is stored as one serial element of the
// log-structured store, and its id is that element's seid: OidLow is the
// SeidLow, OidHigh the SeidHigh (the seid space).
#pragma once

#include "ovUtils/BasicTypes.h"

namespace orvo {

class TextWriter;

using OidLow = uint32;
using OidHigh = uint32;

// {OidLow, OidHigh}, low word first. The all-zero id is the null id; a
// stored object never has OidHigh 0 (seid spaces are numbered from 1).
struct OID {
  OidLow low = 0;
  OidHigh high = 0;

  constexpr bool IsNull() const { return (low | high) == 0; }
  // OidHigh in the upper half: the unsigned value orders as OIDs do.
  constexpr uint64 Value() const { return (static_cast<uint64>(high) << 32) | low; }

  friend constexpr bool operator==(const OID& a, const OID& b) { return a.low == b.low && a.high == b.high; }
  // By OidHigh, then OidLow, both unsigned.
  friend constexpr bool operator<(const OID& a, const OID& b) { return a.Value() < b.Value(); }
};

// "hhhhhhhh.llllllll": OidHigh, then OidLow, 8 lower-case hex digits each.
void WriteOid(TextWriter& w, OID oid);
// The same, for the object runtime's printers of values.
void Print(TextWriter& w, const OID& oid);

}  // namespace orvo
