// Fixed-width scalar names used throughout the framework.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvo {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using float32 = float;
using float64 = double;

using octet = std::uint8_t;  // a raw byte
using xchar = char;          // an 8-bit (UTF-8) code unit
using xchar16 = char16_t;    // a UTF-16 code unit

// The framework's signed 32-bit count and offset type. Named apart from the
// POSIX ssize_t, which is 64 bits wide here.
using ssize32 = std::int32_t;

static_assert(sizeof(float32) == 4 && sizeof(float64) == 8);

}  // namespace orvo
