// The crash suite: rebuilds, from the operations a CrashSimRAS recorded, the
// files that crashes at every moment would have left, and hands each to a
// check.
//
// - every prefix of the operations, all of them complete (a killed process);
// - for every prefix ending in a write, that write torn after each of its
//   512-byte sectors (or an even sample of them);
// - power losses: seeded random moments, each operation after the last
//   completed sync kept or lost sector by sector.
//
// What must survive is judged by what the store had acknowledged when the
// crash came, not by its syncs.
//
// The run is bounded by its case counts; the result tells how many cases
// were checked, so a test can insist on them.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "ovLss/CrashSimRAS.h"

namespace orvo::test {

struct CrashSuiteOptions {
  bool prefixes = true;
  bool torn = true;
  // Torn variants per write at most (0: every one); 1 and n - 1 kept
  // sectors are always among them.
  int32 maxTornPerWrite = 0;
  int32 powerLossRuns = 200;
  uint64 seed = 1;
  // Only operations from this index on are crash points (earlier ones set up the file).
  std::size_t firstOp = 0;
};

struct CrashSuiteResult {
  std::size_t prefixCases = 0;
  std::size_t tornCases = 0;
  std::size_t powerLossCases = 0;

  std::size_t Total() const { return prefixCases + tornCases + powerLossCases; }
};

// check(image, issued, label): the file as a crash left it, after the first
// `issued` recorded operations had returned: every transaction acknowledged
// by then must be found, whatever the store's syncs made durable (a store
// that acknowledges before its bytes are durable is caught by the power
// losses). label names the case for failure messages.
using CrashCheck =
    std::function<void(CrashSimRAS::Image image, std::size_t issued, const std::string& label)>;

inline CrashSuiteResult RunCrashSuite(const CrashSimRAS& sim, const CrashSuiteOptions& options,
                                      const CrashCheck& check) {
  CrashSuiteResult r;
  const std::size_t n = sim.GetNumOps();
  for (std::size_t count = options.firstOp; count <= n; ++count) {
    if (options.prefixes) {
      check(sim.ImageAfter(count), count, "after " + std::to_string(count) + " operations");
      ++r.prefixCases;
    }
    if (!options.torn || count == 0) continue;
    int32 sectors = sim.GetNumSectors(count - 1);
    if (sectors < 2) continue;
    int32 variants = options.maxTornPerWrite <= 0 ? sectors - 1
                                                   : std::min(sectors - 1, std::max(options.maxTornPerWrite, 2));
    for (int32 v = 0; v < variants; ++v) {
      // Evenly from 1 to sectors - 1 kept.
      int32 kept = variants == 1 ? 1 : 1 + static_cast<int32>(static_cast<int64>(v) * (sectors - 2) / (variants - 1));
      check(sim.TornImageAfter(count, kept), count - 1,
            "operation " + std::to_string(count - 1) + " torn after " + std::to_string(kept) + " of " +
                std::to_string(sectors) + " sectors");
      ++r.tornCases;
    }
  }

  std::mt19937_64 draw(options.seed);
  for (int32 i = 0; i < options.powerLossRuns && n > options.firstOp; ++i) {
    std::size_t count = options.firstOp + 1 + static_cast<std::size_t>(draw() % (n - options.firstOp));
    uint64 seed = draw();
    check(sim.PowerLossImageAfter(count, seed), count,
          "power loss after " + std::to_string(count) + " operations, seed " + std::to_string(seed));
    ++r.powerLossCases;
  }
  return r;
}

}  // namespace orvo::test
