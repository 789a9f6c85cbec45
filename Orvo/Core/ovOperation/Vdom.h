// The operation history of one assigned field (or one object's position):
// for each site, the GSN + 1 of that site's latest operation on it, and the
// site whose assignment is the current value (0 when none).
#pragma once

#include "ovOperation/VectorTime.h"

namespace orvo {

struct Vdom {
  VectorTime times;  // only positive values are kept by Set
  int32 site = 0;

  // An absent site with gsn > 0 is inserted, a present one with gsn <= 0
  // erased, otherwise overwritten.
  void Set(int32 s, GSN gsn) { times.Set(s, gsn); }

  friend bool operator==(const Vdom&, const Vdom&) = default;
};

// Stored form: compact entry count; per entry, ascending site number, the
// compact site number and GSN; then, only when the count is not 0, the
// compact site of the current value.
void SerialiseVdom(Archive& ar, const Vdom& v);
// Reads the stored form into v, replacing it; a count of 0 gives site 0. v
// is unchanged when this raises.
InputArchive DeserialiseVdom(InputArchive in, Vdom& v);

}  // namespace orvo
