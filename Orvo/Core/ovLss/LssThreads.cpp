// The store's lazy threads and its closing.
//
// A writable store runs four threads, started in this order when it has been
// created or opened:
//
//   "Lazy CheckPointer"  woken when enough segments have been filled since
//                        the last check point: takes one
//   "Lazy Writer"        (the segment writer's) writes filled segments
//   "Lazy Flusher"       (the segment writer's) writes the tail of the log
//                        once a period passes without a segment written
//   "Lazy Cleaner"       every second, one round of the segment cleaner
//
// A read-only store runs none. Failures inside the threads become the
// store's background failure, which its users meet at their next call; no
// exception leaves a thread. Every way out of the store, a failed opening
// included, stops and joins all four before anything they use goes.
#include "ovLss/LSS.h"

#include "ovLss/RAS.h"

namespace orvo {

namespace {

constexpr int32 kCleanerPeriodMilliSec = 1000;

}  // namespace

void LSS::StartThreads(const std::optional<LogPosition>& position) {
  if (readOnly_) {
    segmentWriter_.Start(position, true);
    return;
  }
  checkPointer_.Start("Lazy CheckPointer", [this] {
    try {
      CheckPoint();
    } catch (...) {
      // Recorded as the store's failure (CheckPoint records its own; only
      // the first is kept).
      failure_.RecordCurrent();
    }
  });
  segmentWriter_.Start(position);  // "Lazy Writer", then "Lazy Flusher"
  cleaner_.Start("Lazy Cleaner", kCleanerPeriodMilliSec, [this](bool) { CleanerRound(); });
}

void LSS::StopCleanerAndCheckPointer() {
  StopCleaner();  // a round in progress ends early
  cleaner_.Stop();
  checkPointer_.Stop();
}

void LSS::StopThreads() {
  StopCleanerAndCheckPointer();
  segmentWriter_.Close();  // stops "Lazy Writer" and "Lazy Flusher"
}

void LSS::Close() {
  // Whatever fails, every thread stops and the file closes; the first
  // failure is raised after that.
  std::exception_ptr failure;
  auto keep = [&failure] {
    if (!failure) failure = std::current_exception();
  };
  StopCleanerAndCheckPointer();
  if (!readOnly_ && !failure_.HasFailed()) {
    try {
      CheckPoint();  // writes every segment and the tail
    } catch (...) {
      keep();  // CheckPoint recorded it: no graceful mark below
    }
  }
  segmentWriter_.Close();  // stops the lazy writer and flusher, drops the queue
  if (!readOnly_ && failure_.HasFailed()) deltas_.CloseUnfinished();
  try {
    if (!readOnly_ && !failure_.HasFailed()) rootBlock_.WriteGracefulShutdown(true);
  } catch (...) {
    keep();
  }
  try {
    ras_->Close();
  } catch (...) {
    keep();
  }
  delete this;
  if (failure) std::rethrow_exception(failure);
}

}  // namespace orvo
