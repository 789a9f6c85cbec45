// Little-endian fixed-width fields at known offsets of the store's blocks.
#pragma once

#include <bit>
#include <cstring>

#include "ovUtils/BasicTypes.h"

namespace orvo::lss {

// Moves integers between variables and raw block bytes by plain copying, which matches the
// little-endian format only on a little-endian host.
static_assert(std::endian::native == std::endian::little, "the store's fields are copied in host order");

template <class T>
inline T Load(const octet* p) {
  T v;
  // Copying bytes lets p have any alignment; a cast pointer would not.
  std::memcpy(&v, p, sizeof(T));
  return v;
}

template <class T>
inline void Store(octet* p, T v) {
  std::memcpy(p, &v, sizeof(T));
}

inline int32 LoadInt32(const octet* p) { return Load<int32>(p); }
inline uint32 LoadUInt32(const octet* p) { return Load<uint32>(p); }
inline int64 LoadInt64(const octet* p) { return Load<int64>(p); }
inline void StoreInt32(octet* p, int32 v) { Store(p, v); }
inline void StoreUInt32(octet* p, uint32 v) { Store(p, v); }
inline void StoreInt64(octet* p, int64 v) { Store(p, v); }

// For n >= 0 and unit > 0: with unit 512, 513 gives 1024 / 512 * 512 = 1024, while 512 stays 512.
constexpr int64 RoundUp(int64 n, int64 unit) { return (n + unit - 1) / unit * unit; }

}  // namespace orvo::lss
