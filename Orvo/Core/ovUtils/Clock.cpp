/*
 * Turns system clocks into ticks and renders ticks as local text. Now ties the monotonic clock to
 * the wall clock once, in a static ClockState, so later changes to the system time do not move it,
 * while SystemFileTime reads the system time afresh. The formatters go through LocalTmOfFileTime
 * and strftime, which see whole seconds only.
 */
#include "ovUtils/Clock.h"

#include <time.h>

namespace orvo {
namespace {

constexpr int64 kNanosPerSecond = 1000000000;

int64 ReadClock(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return int64(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
}

struct ClockState {
  int64 frequency;  // counter units per second
  int64 offset;     // file time minus counter-derived ticks
  ClockState() : frequency(kNanosPerSecond) {
    const int64 fileTime = SystemFileTime();
    // If the wall shows 1000 ticks and the counter 300, this stores 700; a later counter of 350
    // then gives 1050.
    offset = fileTime - HighResClock::TicksFromCounter(ReadClock(CLOCK_MONOTONIC), frequency);
  }
};

bool LocalTmOfFileTime(int64 fileTime, std::tm& out) {
  // The division below truncates toward zero, so half a second before 1970 would otherwise pass as
  // second 0.
  if (fileTime < kFileTimeUnixEpoch) return false;
  const time_t seconds = time_t((fileTime - kFileTimeUnixEpoch) / kTicksPerSecond);
  return localtime_r(&seconds, &out) != nullptr;
}

xstring FormatFileTime(int64 fileTime, const char* pattern) {
  std::tm tm{};
  if (!LocalTmOfFileTime(fileTime, tm)) return xstring();
  char text[40];
  const size_t n = strftime(text, sizeof text, pattern, &tm);
  return xstring(text, text + n);
}

}  // namespace

int64 SystemFileTime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return kFileTimeUnixEpoch + int64(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec / 100;
}

int64 HighResClock::TicksFromCounter(int64 c, int64 frequency) {
  // In 64 bits the product would overflow once c passes about 9.2e11, some 15 minutes of
  // nanoseconds.
  return int64(__int128(c) * kTicksPerSecond / frequency);
}

HPTime HighResClock::Now() {
  static const ClockState state;  // never changed after the first use
  return HPTime{TicksFromCounter(ReadClock(CLOCK_MONOTONIC), state.frequency) + state.offset};
}

bool HPTime::ToLocalTm(std::tm& out) const { return LocalTmOfFileTime(m_ticks, out); }

xstring HPTime::Format(const char* pattern) const { return FormatFileTime(m_ticks, pattern); }

xstring HPTime::FormatTimeOfDay(int digits) const {
  if (m_ticks == 0) return xstring("undef");
  xstring text = Format("%H:%M:%S");
  text.PushBack('.');
  // The fraction's digits come from the integer ticks, so they are exact and
  // truncated: .9999999 never shows as the next second's .000.
  int64 fraction = m_ticks % kTicksPerSecond;
  if (fraction < 0) fraction += kTicksPerSecond;
  int64 unit = kTicksPerSecond / 10;
  for (int i = 0; i < digits; ++i) {
    // A fraction of 1234567 yields 1, 2, 3 for three digits; after seven digits unit is 0, and
    // zeros are appended without dividing by it.
    text.PushBack(char('0' + (unit > 0 ? fraction / unit % 10 : 0)));
    unit /= 10;
  }
  return text;
}

xstring FormatFileTimeAsTime(int64 fileTime) { return FormatFileTime(fileTime, "%I:%M%p"); }

xstring FormatFileTimeAsDayName(int64 fileTime) { return FormatFileTime(fileTime, "%a"); }

}  // namespace orvo
