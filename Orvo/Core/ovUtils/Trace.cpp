/*
 * Gathers trace text per statement and per timer and sends it to one process-wide log. A Tracer
 * hands its finished text to TraceLog::WriteLines on destruction; the lines are prefixed on the
 * calling thread without the lock, and Write then adds the block under mutex_ to the console, the
 * file or memory. The sink and the memory buffer are shared by the threads, while the indentation
 * is thread-local. TraceTimer and the assertion report are themselves users of Tracer.
 */
#include "ovUtils/Trace.h"

#include <cstdlib>
#include <ostream>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "ovUtils/Console.h"
#include "ovUtils/TraceLog.h"

namespace orvo {
namespace {

thread_local int32 tIndent = 0;

uint32 CurrentThreadId() {
  thread_local const uint32 id = uint32(gettid());
  return id;
}

void AppendLinePrefix(xstring& out, uint32 threadId, int32 indent) {
  char digits[kFormatBufferSize];
  FormatUInt32(threadId, digits, FormatFlag::Dec);
  out.Append(digits);
  out.PushBack(' ');
  const HPTime now = HighResClock::Now();
  out.Append(now.Format("%d/%m/%Y"));
  out.PushBack(' ');
  out.Append(now.FormatTimeOfDay(3));
  out.PushBack(' ');
  for (int32 i = 0; i < indent; ++i) out.PushBack(' ');
}

}  // namespace

TraceLog& TraceLog::Instance() {
  // A Tracer that ends during static destruction can still reach the log.
  static TraceLog* const log = new TraceLog;  // never destroyed
  return *log;
}

xstring TraceLog::FormatLines(const xchar* text, ssize32 n) {
  const uint32 threadId = CurrentThreadId();
  const int32 indent = tIndent;
  xstring out;
  // A prefix is added when a character follows, so "a\nb\n" gets two, and an empty line gets one
  // too.
  bool lineStart = true;
  for (ssize32 i = 0; i < n; ++i) {
    if (lineStart) AppendLinePrefix(out, threadId, indent);
    out.PushBack(text[i]);
    lineStart = text[i] == '\n';
  }
  return out;
}

void TraceLog::WriteLines(const xchar* text, ssize32 n) {
  TraceLog& log = Instance();
  // Spares the formatting when the block would be lost. The lock is released in between, so Write
  // tests the limit again.
  if (n <= 0 || log.IsDropping()) return;
  const xstring block = FormatLines(text, n);
  log.Write(block.Data(), block.Length());
}

void TraceLog::Write(const xchar* block, ssize32 n) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (sink_ == stdout) {
    ConsoleWrite(block, n);
  } else if (sink_ != nullptr) {
    std::fwrite(block, 1, size_t(n), sink_);
    std::fflush(sink_);
  } else if (memory_.Length() < kMemoryLimit) {
    // The limit is tested before the append and the block is not cut: with 16383 bytes held, a
    // block of 100 still goes in whole.
    memory_.Append(block, n);
  }
}

bool TraceLog::IsDropping() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sink_ == nullptr && memory_.Length() >= kMemoryLimit;
}

xstring TraceLog::GetMemoryText() {
  std::lock_guard<std::mutex> lock(mutex_);
  return memory_;
}

bool TraceLog::AttachFile(const char* path) {
  std::FILE* f = std::fopen(path, "w");
  if (f == nullptr) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // Text kept in memory stays there; AppendToFile is the one that moves it.
  ReplaceSink(f);
  return true;
}

bool TraceLog::AppendToFile(const char* path) {
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::FILE* f = ::fdopen(fd, "a");
  // The descriptor belongs to f only once fdopen has succeeded, so here it is closed by hand.
  if (f == nullptr) {
    ::close(fd);
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ReplaceSink(f);
  // Written under the same lock as the switch, so no later block gets ahead of the earlier text.
  if (memory_.Length() > 0) std::fwrite(memory_.Data(), 1, size_t(memory_.Length()), f);
  std::fflush(f);
  memory_.Clear();
  return true;
}

void TraceLog::AttachConsole() {
  std::lock_guard<std::mutex> lock(mutex_);
  ReplaceSink(stdout);
}

void TraceLog::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  ReplaceSink(nullptr);
}

void TraceLog::ReplaceSink(std::FILE* sink) {
  if (sink_ != nullptr && sink_ != stdout) std::fclose(sink_);
  sink_ = sink;
}

Tracer::~Tracer() {
  try {
    const xstring text = ToXString();
    TraceLog::WriteLines(text.Data(), text.Length());
  } catch (...) {
    // Tracing never raises.
  }
}

int32 GetTraceIndent() { return tIndent; }
void SetTraceIndent(int32 n) { tIndent = n; }

float64 TraceTimer::GetElapsedSeconds() const {
  return float64(HighResClock::Now().m_ticks - start_.m_ticks) * 1e-7;
}

void TraceTimer::Stop() {
  Print();
  const HPTime now = HighResClock::Now();
  pendingTicks_ = now.m_ticks - start_.m_ticks;
  pending_ = true;
  start_ = now;
}

void TraceTimer::Print() {
  if (!pending_) return;
  // Cleared first, so the destructor does not print the same measurement again if this call
  // raises.
  pending_ = false;
  constexpr ssize32 kLabelWidth = 68;
  const xstring label = label_.ToXString();
  char line[kLabelWidth + 1];
  const ssize32 n = label.Length() < kLabelWidth ? label.Length() : kLabelWidth;
  if (n > 0) std::memcpy(line, label.Data(), size_t(n));
  std::memset(line + n, '.', size_t(kLabelWidth - n));
  line[kLabelWidth] = '\0';
  Tracer t;
  t.WriteUnformatted(line, kLabelWidth);
  t.Put(' ');
  t.Stream().setf(std::ios::fixed, std::ios::floatfield);
  t.SetPrecision(2);
  t.SetWidth(7);
  // Ticks are 100 ns: 12345 of them print as 1.23, padded to seven chars.
  t.WriteFloat64(float64(pendingTicks_) * 1e-7 * 1000);
  t.WriteUnformatted(" ms\n", 4);
}

TraceTimer::~TraceTimer() {
  try {
    Print();
  } catch (...) {
  }
}

bool ReportAssertionFailure(const char* expression, const char* file, int32 line) {
  try {
    Tracer t;
    t.Put('\n');
    t.WriteUnformatted(file, ssize32(std::strlen(file)));
    t.Put('(');
    t.WriteInt32(line);
    const char kText[] = "):   ****  Assertion failure : ovAssert(";
    t.WriteUnformatted(kText, ssize32(sizeof kText - 1));
    t.WriteUnformatted(expression, ssize32(std::strlen(expression)));
    t.WriteUnformatted(")\n", 2);
  } catch (...) {
  }
  return true;
}

void AbortOnEscapingException(int32 line) {
  // The Tracer inside ends before the call returns, so the report is handed to the log before the
  // abort.
  ReportAssertionFailure("false", "Orvo/Core/ovUtils/NoThrow", line);
  std::abort();
}

}  // namespace orvo
