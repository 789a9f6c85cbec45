// The classic "C" locale as a C library locale handle, for the `_l`
// conversions and `uselocale`: made once and kept for the life of the process.
#pragma once

#include <locale.h>

namespace orvo {

locale_t ClassicLocale();

}  // namespace orvo
