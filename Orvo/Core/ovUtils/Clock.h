// Wall-clock time as 100-nanosecond ticks since 1 January 1601 UTC (the file
// time epoch), a high-resolution clock, and local-time texts.
#pragma once

#include <ctime>

#include "ovUtils/BasicTypes.h"
#include "ovUtils/xstring.h"

namespace orvo {

// Ticks between 1601-01-01 and 1970-01-01.
inline constexpr int64 kFileTimeUnixEpoch = 116444736000000000;
inline constexpr int64 kTicksPerSecond = 10000000;

struct HPTime {
  int64 m_ticks = 0;  // 0 means unset

  // The local broken-down time of the whole seconds; false when the time is
  // before 1970 or the C library cannot convert it.
  bool ToLocalTm(std::tm& out) const;

  // The local time formatted by strftime (at most 39 chars); empty when the
  // conversion or the formatting fails.
  xstring Format(const char* pattern) const;

  // "%H:%M:%S", '.', then `digits` fraction digits, truncated; "undef" for 0.
  xstring FormatTimeOfDay(int digits) const;
};

// The current system time as ticks since 1601.
int64 SystemFileTime();

class HighResClock {
 public:
  // Wall-clock time at the first use plus the monotonic time elapsed since.
  static HPTime Now();

  // c counter units as ticks: c * 10^7 / frequency, formed in 128 bits.
  static int64 TicksFromCounter(int64 c, int64 frequency);
};

// Local time of day of a file time as "hh:mmAM" (12-hour clock, "%I:%M%p").
xstring FormatFileTimeAsTime(int64 fileTime);

// Abbreviated local day name of a file time ("%a").
xstring FormatFileTimeAsDayName(int64 fileTime);

}  // namespace orvo
