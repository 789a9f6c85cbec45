/*
 * Checks the trace output from the line prefix to the sinks, along with assertion reports and the
 * timer. Text sent through a Tracer is read back from a TraceCapture, cut up by SplitLines, and
 * stripped of thread id and time by Parse, so that tests can compare the indentation and text that
 * remain. Tests of the sinks use TraceLog objects of their own and write bytes straight to them,
 * without a prefix. Inner blocks matter throughout: they end a Tracer, an indentation scope or a
 * log before its effect is checked.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ovUtils/Trace.h"
#include "ovUtils/TraceLog.h"
#include "ovUtils/testing/Strings.h"
#include "ovUtils/testing/TraceCapture.h"

namespace orvo {
namespace {

using test::Str;

// getline drops each '\n', and a final one adds no empty line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Whether text matches a pattern where '9' stands for any digit.
bool MatchesDigits(const std::string& text, const std::string& pattern) {
  // Equal lengths keep pattern[i] in range and make a stamp that was cut short fail.
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) return false;
  }
  return true;
}

// Both fields are empty when the line couldn't be parsed.
struct ParsedLine {
  std::string tid, rest;
};

// "<tid> dd/mm/YYYY HH:MM:SS.mmm " then the indentation and the text.
ParsedLine Parse(const std::string& line) {
  const size_t space = line.find(' ');
  const std::string tid = line.substr(0, space);
  // The stamp is 24 chars with its final blank: 10 for the date, 1, 12 for the time, 1. On a
  // shorter line substr returns what there is, and MatchesDigits refuses it.
  const std::string stamp = space == std::string::npos ? "" : line.substr(space + 1, 24);
  const bool ok = !tid.empty() && tid.find_first_not_of("0123456789") == std::string::npos &&
                  MatchesDigits(stamp, "99/99/9999 99:99:99.999 ");
  EXPECT_TRUE(ok) << line;
  if (!ok) return {};
  // Skips the blank after the id and the 24 chars of the stamp. A line without a blank has
  // returned already, so space is a real index here.
  return {tid, line.substr(space + 25)};
}


TEST(Trace, EveryLineGetsThePrefixAndIndentation) {
  const TraceIndentScope indent(2);
  const std::string out = Str(TraceLog::FormatLines("a\nb\n", 4));
  const std::vector<std::string> lines = SplitLines(out);
  // Stops the test on a wrong count, because the loop below indexes the lines.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(out.back(), '\n');
  for (size_t i = 0; i < 2; ++i) {
    const ParsedLine p = Parse(lines[i]);
    EXPECT_EQ(p.tid, std::to_string(gettid()));
    EXPECT_EQ(p.rest, i == 0 ? "  a" : "  b");
  }
  // A lone '\n' is a line of its own with no text; nothing follows the last.
  const std::vector<std::string> blank = SplitLines(Str(TraceLog::FormatLines("\n\nx", 3)));
  ASSERT_EQ(blank.size(), 3u);
  EXPECT_EQ(Parse(blank[0]).rest, "  ");
  EXPECT_EQ(Parse(blank[2]).rest, "  x");
}

TEST(Trace, StatementWithoutNewlineContinuesTheOutputLine) {
  test::TraceCapture file;
  {
    Tracer t;
    t << "first";
  }
  {
    Tracer t;
    t << "second\n";
  }
  const std::vector<std::string> lines = SplitLines(file.Text());
  ASSERT_EQ(lines.size(), 1u);
  const ParsedLine p = Parse(lines[0]);
  // The second Tracer writes its own prefix in the middle of the line, so what follows the 5 chars
  // of "first" is parsed again as a line.
  ASSERT_EQ(p.rest.substr(0, 5), "first");
  EXPECT_EQ(Parse(p.rest.substr(5)).rest, "second");
}

TEST(Trace, IndentScopesNestPerThread) {
  EXPECT_EQ(GetTraceIndent(), 0);
  {
    const TraceIndentScope a(20);
    const TraceIndentScope b(3);
    EXPECT_EQ(GetTraceIndent(), 23);
    // Joined at once, so the new thread sees its indentation of 0 while this one still stands at
    // 23.
    std::thread([] { EXPECT_EQ(GetTraceIndent(), 0); }).join();
  }
  EXPECT_EQ(GetTraceIndent(), 0);
}

// The limit decides whether a block is taken, not where it is cut. At 16383 bytes the log still
// accepts "kept!" and ends at 16388; only the block after that is dropped.
TEST(TraceLog, MemoryBufferKeepsAboutTheFirst16384Bytes) {
  TraceLog log;
  const std::string big(20000, 'x');
  log.Write(big.data(), ssize32(big.size()));  // the first block is kept whole
  EXPECT_TRUE(log.IsDropping());
  log.Write("dropped", 7);
  EXPECT_EQ(Str(log.GetMemoryText()), big);

  TraceLog filling;
  const std::string part(16383, 'y');
  filling.Write(part.data(), ssize32(part.size()));
  EXPECT_FALSE(filling.IsDropping());
  filling.Write("kept!", 5);  // may end above the limit
  filling.Write("dropped", 7);
  EXPECT_EQ(Str(filling.GetMemoryText()), part + "kept!");
}

TEST(TraceLog, ClosingTheFileGoesBackToMemory) {
  TraceLog log;
  // A writable array, because mkstemp replaces the X's with the name it chose.
  char pattern[] = "/tmp/ovtrace-XXXXXX";
  // Only the file is wanted here, so the descriptor is closed and AttachFile opens the file by
  // name.
  close(mkstemp(pattern));
  ASSERT_TRUE(log.AttachFile(pattern));
  log.Write("to file", 7);
  log.Close();
  log.Write("to memory", 9);
  std::ifstream in(pattern);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "to file");
  EXPECT_EQ(Str(log.GetMemoryText()), "to memory");
  std::remove(pattern);
  EXPECT_FALSE(log.AttachFile("/nonexistent-dir/trace.txt"));
}

// A trace file named by the user is appended to, readable by its owner
// only when made; what the log kept in memory goes first.
TEST(TraceLog, AnAppendedFileGetsTheKeptTextFirst) {
  // A new directory ensures that trace.log doesn't exist yet, so the mode checked below is the one
  // it was created with.
  char dir[] = "/tmp/ovtrace-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/trace.log";
  {
    TraceLog log;
    log.Write("kept ", 5);
    ASSERT_TRUE(log.AppendToFile(path.c_str()));
    log.Write("first run\n", 10);
    // The kept text has moved to the file, so memory is empty and nothing would be written twice.
    EXPECT_EQ(Str(log.GetMemoryText()), "");
  }
  {
    // A second log on the same path stands for a later run and must add to the file, not replace
    // it.
    TraceLog log;
    ASSERT_TRUE(log.AppendToFile(path.c_str()));
    log.Write("second run\n", 11);
  }
  std::ifstream in(path);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "kept first run\nsecond run\n");
  struct stat s {};
  ASSERT_EQ(::stat(path.c_str(), &s), 0);
  // The mask removes the file type, which st_mode holds as well.
  EXPECT_EQ(s.st_mode & 0777, 0600u);
  std::remove(path.c_str());
  ::rmdir(dir);
  TraceLog log;
  EXPECT_FALSE(log.AppendToFile("/nonexistent-dir/trace.txt"));
}

TEST(TraceLog, ConsoleSink) {
  TraceLog log;
  log.AttachConsole();
  ::testing::internal::CaptureStdout();
  log.Write("on the console\n", 15);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "on the console\n");
  log.Close();
}

TEST(TraceLog, StatementsOfManyThreadsNeverInterleave) {
  test::TraceCapture file;
  constexpr int kThreads = 8, kStatements = 200, kLines = 4;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([t] {
      for (int s = 0; s < kStatements; ++s) {
        // One Tracer spans all four lines, which makes them a single statement that other threads
        // mustn't break into.
        Tracer tr;
        for (int l = 0; l < kLines; ++l) tr << "T" << t << " S" << s << " L" << l << "\n";
      }
    });
  }
  for (std::thread& th : threads) th.join();

  const std::vector<std::string> lines = SplitLines(file.Text());
  // 8 threads with 200 statements of 4 lines make 6400. The loop below relies on a full count when
  // it reads four lines at a time.
  ASSERT_EQ(lines.size(), size_t(kThreads * kStatements * kLines));
  std::map<int, int> nextStatement;
  std::map<int, std::string> tidOf;
  for (size_t i = 0; i < lines.size(); i += kLines) {
    const ParsedLine first = Parse(lines[i]);
    int t = -1, s = -1;
    ASSERT_EQ(std::sscanf(first.rest.c_str(), "T%d S%d", &t, &s), 2) << first.rest;
    // A new map entry starts at 0, so each thread's first statement must be S0 and each later one
    // must follow without a gap.
    EXPECT_EQ(s, nextStatement[t]++);  // each thread's statements in order
    if (tidOf.count(t)) {
      EXPECT_EQ(tidOf[t], first.tid);
    }
    tidOf[t] = first.tid;
    for (int l = 0; l < kLines; ++l) {
      const ParsedLine p = Parse(lines[i + size_t(l)]);
      EXPECT_EQ(p.tid, first.tid);
      EXPECT_EQ(p.rest, "T" + std::to_string(t) + " S" + std::to_string(s) + " L" + std::to_string(l));
    }
  }
}

TEST(TraceLog, OneLogForTheProcess) {
  TraceLog* seen[4] = {};
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, and the joins come before the slots are read, so no lock
  // is needed.
  for (int i = 0; i < 4; ++i) threads.emplace_back([&seen, i] { seen[i] = &TraceLog::Instance(); });
  for (std::thread& t : threads) t.join();
  for (TraceLog* p : seen) EXPECT_EQ(p, &TraceLog::Instance());
}

TEST(Assertions, ReportTextIsExact) {
  test::TraceCapture file;
  int x = 0;
  // The __LINE__ - 1 below must give the line of this assertion, so nothing may be put between the
  // two.
  ovAssert(x > 0);
  const int line = __LINE__ - 1;
  ovAssert(x == 0);  // holds: reports nothing
  EXPECT_TRUE(ReportAssertionFailure("y", "F", 12));
  const std::vector<std::string> lines = SplitLines(file.Text());
  // Each of the two failures reports an empty line and then its message; the assertion that holds
  // adds nothing.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(Parse(lines[0]).rest, "");
  EXPECT_EQ(Parse(lines[1]).rest,
            std::string(__FILE__) + "(" + std::to_string(line) + "):   ****  Assertion failure : ovAssert(x > 0)");
  EXPECT_EQ(Parse(lines[2]).rest, "");
  EXPECT_EQ(Parse(lines[3]).rest, "F(12):   ****  Assertion failure : ovAssert(y)");
}

TEST(AssertionsDeathTest, EscapingExceptionAborts) {
  // The statement runs in a child process, so its abort doesn't end the test program.
  EXPECT_DEATH(AbortOnEscapingException(7), "");
}

TEST(TraceTimer, LabelsAndMeasurements) {
  test::TraceCapture file;
  {
    TraceTimer timer;
    // A measurement is printed with the label written before its print.
    timer.Label() << std::string(70, 'L').c_str();
    // Ends the measurement without printing it; it stays pending until the next Stop, a Print or
    // the timer's destruction.
    timer.Stop();
    timer.Stop();  // prints the first measurement
    timer.Label() << "abc";
    timer.Print();  // prints the second; nothing is pending afterwards
    timer.Print();
    timer.Label() << "third";
    timer.Stop();
  }  // destruction prints the third
  const std::vector<std::string> lines = SplitLines(file.Text());
  ASSERT_EQ(lines.size(), 3u);
  // Labels fill exactly 68 chars: 70 are cut, while "abc" gets 65 dots and "third" gets 63.
  const std::string expectedLabels[] = {std::string(68, 'L'), "abc" + std::string(65, '.'),
                                        "third" + std::string(63, '.')};
  for (int i = 0; i < 3; ++i) {
    const std::string rest = Parse(lines[size_t(i)]).rest;
    // After the label come a blank, at least 7 chars of number and " ms", 11 in all.
    ASSERT_GE(rest.size(), 68u + 11u) << rest;
    EXPECT_EQ(rest.substr(0, 68), expectedLabels[i]);
    // ' ', the milliseconds right-aligned in 7 chars with two decimals, " ms".
    std::string number = rest.substr(69, rest.size() - 69 - 3);
    EXPECT_EQ(rest.substr(rest.size() - 3), " ms");
    EXPECT_GE(number.size(), 7u);
    number.erase(0, number.find_first_not_of(' '));
    // The last three chars are the point and two decimals, and the rest must be digits: "20.13" is
    // matched against "99.99".
    EXPECT_TRUE(MatchesDigits(number, std::string(number.size() - 3, '9') + ".99")) << rest;
  }
}

// The timer reads the monotonic clock: what it measures lies between the
// steady clock's readings just inside and just outside it (1 tick of 100 ns
// apart for rounding), however long the machine made each step take.
TEST(TraceTimer, ElapsedSecondsLieBetweenTheClocksReadingsAroundThem) {
  using Clock = std::chrono::steady_clock;
  const auto seconds = [](Clock::duration d) { return std::chrono::duration<float64>(d).count(); };
  constexpr float64 kTick = 1e-7;
  // Measures 20 ms from a start that happened between `before` and `started`.
  const auto measure = [&](TraceTimer& timer, Clock::time_point before, Clock::time_point started) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Read before the timer, while started was read after its start, so this span can't be longer
    // than the timer's. The span from before to after encloses it in the same way.
    const auto inside = Clock::now();
    const float64 s = timer.GetElapsedSeconds();
    const auto after = Clock::now();
    EXPECT_GE(s, seconds(inside - started) - kTick);
    EXPECT_LE(s, seconds(after - before) + kTick);
  };
  auto before = Clock::now();
  TraceTimer timer;
  measure(timer, before, Clock::now());
  // Needs a new reading: with the old one the upper bound would include the first 20 ms, and a
  // Restart that did nothing could pass.
  before = Clock::now();
  timer.Restart();
  measure(timer, before, Clock::now());
}

}  // namespace
}  // namespace orvo
