#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

#include "ovUtils/Clock.h"
#include "ovUtils/testing/Strings.h"

namespace orvo {
namespace {

using test::Str;

// Ticks of a local wall-clock time, for tests that must not depend on the
// machine's time zone.
int64 LocalTicks(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return kFileTimeUnixEpoch + int64(mktime(&tm)) * kTicksPerSecond;
}

TEST(HighResClock, TicksFromCounterUsesA128BitProduct) {
  // c * 10^7 overflows 64 bits for c > 9.2e11; the quotient still fits.
  const int64 c = int64(1) << 60;
  EXPECT_EQ(HighResClock::TicksFromCounter(c, 1000000000), c / 100);
  EXPECT_EQ(HighResClock::TicksFromCounter(c, 3), int64((__int128(c) * 10000000) / 3));
  EXPECT_EQ(HighResClock::TicksFromCounter(12345, 10000000), 12345);
  EXPECT_EQ(HighResClock::TicksFromCounter(199, 1000000000), 1);  // truncated
}

TEST(HighResClock, FollowsTheSystemClockAndNeverGoesBack) {
  const int64 system = SystemFileTime();
  HPTime previous = HighResClock::Now();
  EXPECT_LT(std::llabs(previous.m_ticks - system), 10 * kTicksPerSecond);
  for (int i = 0; i < 1000; ++i) {
    const HPTime now = HighResClock::Now();
    ASSERT_GE(now.m_ticks, previous.m_ticks);
    previous = now;
  }
}

TEST(HPTime, TimeOfDayDigitsAreTruncated) {
  const int64 base = LocalTicks(2024, 3, 5, 13, 7, 9);
  struct Case {
    int64 fraction;
    int digits;
    const char* text;
  } cases[] = {
      {9996000, 3, "13:07:09.999"},  // not .000 of the next second
      {9999999, 3, "13:07:09.999"},
      {9999999, 7, "13:07:09.9999999"},
      {3000000, 2, "13:07:09.30"},
      {0, 3, "13:07:09.000"},
      {1234567, 9, "13:07:09.123456700"},
      {5000000, 0, "13:07:09."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Str(HPTime{base + c.fraction}.FormatTimeOfDay(c.digits)), c.text) << c.fraction;
  EXPECT_EQ(Str(HPTime{0}.FormatTimeOfDay(3)), "undef");
}

TEST(HPTime, FormatAndLocalTime) {
  const HPTime t{LocalTicks(2024, 3, 5, 13, 7, 9) + 42};
  EXPECT_EQ(Str(t.Format("%d/%m/%Y")), "05/03/2024");
  std::tm tm{};
  ASSERT_TRUE(t.ToLocalTm(tm));
  EXPECT_EQ(tm.tm_hour, 13);
  EXPECT_EQ(tm.tm_sec, 9);

  // Before 1970 there is no local time: empty date, and the time of day
  // keeps only its fraction.
  const HPTime early{kFileTimeUnixEpoch - kTicksPerSecond};
  EXPECT_FALSE(early.ToLocalTm(tm));
  EXPECT_EQ(Str(early.Format("%d/%m/%Y")), "");
  EXPECT_EQ(Str(early.FormatTimeOfDay(1)), ".0");

  // A pattern longer than the 40-byte buffer yields an empty text.
  EXPECT_EQ(Str(t.Format("%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y")), "");
}

TEST(FileTimeTexts, TwelveHourTimeAndDayName) {
  EXPECT_EQ(Str(FormatFileTimeAsTime(LocalTicks(2024, 3, 5, 13, 7, 9))), "01:07PM");
  EXPECT_EQ(Str(FormatFileTimeAsTime(LocalTicks(2024, 3, 5, 0, 30, 0))), "12:30AM");
  EXPECT_EQ(Str(FormatFileTimeAsDayName(LocalTicks(2024, 3, 5, 13, 7, 9))), "Tue");
}

}  // namespace
}  // namespace orvo
