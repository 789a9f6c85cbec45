/*
 * Makes the locale handle once, even under concurrent first calls.
 */
#include "ovUtils/ClassicLocale.h"

namespace orvo {

locale_t ClassicLocale() {
  static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return classic;
}

}  // namespace orvo
