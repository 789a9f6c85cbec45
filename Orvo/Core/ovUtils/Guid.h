// 16-byte identifiers and their braced text form
// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
#pragma once

#include "ovUtils/BasicTypes.h"
#include "ovUtils/xstring.h"

namespace orvo {

struct Guid {
  uint32 Data1 = 0;
  uint16 Data2 = 0;
  uint16 Data3 = 0;
  octet Data4[8] = {};
};
static_assert(sizeof(Guid) == 16);

// Compares two 16-byte identifiers as four 32-bit words.
bool Equal16Bytes(const void* a, const void* b);

inline bool operator==(const Guid& a, const Guid& b) { return Equal16Bytes(&a, &b); }

// Length of the braced text form, without a terminator.
inline constexpr int kGuidTextLength = 38;

// Writes the braced upper-case text form and a terminating NUL into out.
void FormatGuid(const Guid& guid, char out[kGuidTextLength + 1]);

xstring GuidToString(const Guid& guid);

// Parses exactly the braced form (hex digits of either case, hyphens at the
// group boundaries, nothing before or after). On failure out is unchanged.
bool StringToGuid(const char* first, const char* last, Guid& out);
bool StringToGuid(const char* text, Guid& out);

// A new random identifier (version 4, variant 10) from the kernel's random
// source. Raises SystemException when the source fails.
Guid NewGuid();

}  // namespace orvo
