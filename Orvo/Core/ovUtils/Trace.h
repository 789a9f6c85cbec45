// Tracing: code writes one statement at a time into a Tracer; when the
// Tracer ends, each line of the statement gets the prefix
// "<thread id> dd/mm/YYYY HH:MM:SS.mmm <indentation>" and the block is added
// to the process-wide log (TraceLog.h) in one piece, so statements of
// different threads never interleave.
#pragma once

#include "ovUtils/Assert.h"
#include "ovUtils/BasicTypes.h"
#include "ovUtils/Clock.h"
#include "ovUtils/TextWriter.h"

namespace orvo {

// One trace statement; its text goes to the log when it is destroyed.
class Tracer : public StringTextWriter {
 public:
  Tracer() = default;
  ~Tracer();
};

// The calling thread's trace indentation in spaces (0 for a new thread).
int32 GetTraceIndent();
void SetTraceIndent(int32 n);

class TraceIndentScope {
 public:
  explicit TraceIndentScope(int32 n) : n_(n) { SetTraceIndent(GetTraceIndent() + n); }
  ~TraceIndentScope() { SetTraceIndent(GetTraceIndent() - n_); }
  TraceIndentScope(const TraceIndentScope&) = delete;
  TraceIndentScope& operator=(const TraceIndentScope&) = delete;

 private:
  int32 n_;
};

// A stopwatch that prints each measurement as one trace line: the label cut
// or filled with '.' to 68 chars, a space, the milliseconds (width 7, two
// decimals) and " ms".
class TraceTimer {
 public:
  TraceTimer() { Restart(); }
  ~TraceTimer();
  TraceTimer(const TraceTimer&) = delete;
  TraceTimer& operator=(const TraceTimer&) = delete;

  // The label of the next printed measurement; printing empties it.
  TextWriter& Label() { return label_; }

  void Restart() { start_ = HighResClock::Now(); }
  float64 GetElapsedSeconds() const;
  // Prints the pending measurement, then records the time since the start
  // as pending and restarts.
  void Stop();
  // Prints the pending measurement, if any.
  void Print();

 private:
  StringTextWriter label_;
  HPTime start_;
  bool pending_ = false;
  int64 pendingTicks_ = 0;
};

}  // namespace orvo
