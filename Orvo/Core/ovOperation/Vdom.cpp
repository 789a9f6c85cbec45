/*
 * Writes a Vdom as its times, then its site, and reads it back.
 */
#include "ovOperation/Vdom.h"

namespace orvo {

void SerialiseVdom(Archive& ar, const Vdom& v) {
  SerialiseVectorTime(ar, v.times);
  if (!v.times.Empty()) WriteCompactInt32(ar, v.site);
}

InputArchive DeserialiseVdom(InputArchive in, Vdom& v) {
  VectorTime times;
  in = DeserialiseVectorTime(in, times);
  int32 site = 0;
  // Mirrors the writer's condition; otherwise bytes that follow would be read as the site.
  if (!times.Empty()) in = ReadCompactInt32(in, site);
  v.times = static_cast<VectorTime&&>(times);
  v.site = site;
  return in;
}

}  // namespace orvo
