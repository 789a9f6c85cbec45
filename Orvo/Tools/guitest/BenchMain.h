// The main of a benchmark executable that opens windows, for executables
// that link Google Benchmark (the helper library itself does not).
#pragma once

#include <benchmark/benchmark.h>

#include "guitest/GuiTest.h"

namespace orvo::guitest {

// Parses the benchmark options (1 on one it does not know), then runs the
// selected benchmarks under the window toolkit with a Window of the
// benchmark's own open: `current` points at it while they run. Answers
// what RunWithWindowToolkit answers; `what` names the run in its message.
template <class Window>
int RunWindowBenchmarks(int argc, char** argv, const char* what, Window*& current) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const int result = RunWithWindowToolkit(argc, argv, what, [&current] {
    Window window;
    current = &window;
    benchmark::RunSpecifiedBenchmarks();
    current = nullptr;
    return 0;
  });
  benchmark::Shutdown();
  return result;
}

}  // namespace orvo::guitest
