// Deterministic pseudo-random generators. Both must give the same sequence on
// every machine: the puzzle's geometry and layout are derived from them.
#pragma once

#include "ovUtils/BasicTypes.h"

namespace orvo {

// The ISAAC generator of Bob Jenkins. Each instance belongs to one computation.
class IsaacRandom {
 public:
  IsaacRandom() { Seed(0, 0, 0, 0); }

  // Clears the state, places the four words at the start of the results,
  // runs the standard initialisation and produces the first block.
  void Seed(uint32 w0, uint32 w1, uint32 w2, uint32 w3);

  // One ISAAC step: 256 new result words.
  void Refill();

  // Words of a block are taken from the last to the first.
  uint32 Next() {
    if (count_ > 0) return results_[--count_];
    Refill();
    count_ = 255;
    return results_[255];
  }

  // The eight words of the initialisation after its four mixing rounds.
  static void InitialMix(uint32 (&out)[8]);

 private:
  int32 count_ = 0;
  uint32 results_[256];
  uint32 state_[256];
  uint32 a_ = 0, b_ = 0, c_ = 0;
};

// The three-congruential generator with a 97-slot shuffle table. One
// process-wide instance, created on first use, serves NextInt; separate
// instances exist for tests and isolated use.
class ShuffledLcgRandom {
 public:
  ShuffledLcgRandom() { Init(); }

  // Restarts from the fixed seeds and refills the shuffle table (x3 is not
  // advanced).
  void Init();

  // An integer in [lo, hi) from this instance.
  int32 Draw(int32 lo, int32 hi);

  // A draw from the process-wide generator, under its mutex.
  static int32 NextInt(int32 lo, int32 hi);

  // Maps a table value t in [0, 1) to [lo, hi): (hi - lo) * t + lo truncated
  // toward zero; a result that rounding carried up to hi becomes hi - 1.
  static int32 Scale(float64 t, int32 lo, int32 hi);

 private:
  int32 x1_ = 0, x2_ = 0, x3_ = 0;
  float64 table_[98] = {};
};

}  // namespace orvo
