/*
 * Holds the checks on stored bytes that the map templates share, so that a bad node count is
 * refused before a node sizes itself by it.
 */
#include "ovOperation/HistoryMap.h"

#include "ovUtils/xstring.h"

namespace orvo::history {

void ThrowCorruptMap(const char* what) {
  throw DeserialisationException(xstring("LSS is corrupt : ") + xstring(what));
}

InputArchive ReadSchema1(InputArchive in) {
  int32 version = 0;
  return ReadSchemaVersion(in, 1, version);
}

InputArchive ReadNodeCount(InputArchive in, int32& count) {
  uint32 n = 0;
  in = DecodeCompactUInt32(in, n);
  // Compared while unsigned, so a huge count cannot turn negative and pass.
  if (n > static_cast<uint32>(kCapacity)) ThrowCorruptMap("a history map node holds more than 100 entries");
  count = static_cast<int32>(n);
  return in;
}

}  // namespace orvo::history
