/*
 * Implements two generators whose output depends only on their starting state and the calls made.
 * IsaacRandom spreads four seed words over 256 state words, then makes results in blocks of 256
 * that Next hands out. ShuffledLcgRandom steps three linear congruential sequences: two make the
 * table's values, the third picks the slot to draw from.
 */
#include "ovUtils/Random.h"

#include <mutex>

namespace orvo {
namespace {

// The mixing function of the initialisation over the eight words.
inline void Mix(uint32 (&w)[8]) {
  uint32 &a = w[0], &b = w[1], &c = w[2], &d = w[3], &e = w[4], &f = w[5], &g = w[6], &h = w[7];
  a ^= b << 11; d += a; b += c;
  b ^= c >> 2;  e += b; c += d;
  c ^= d << 8;  f += c; d += e;
  d ^= e >> 16; g += d; e += f;
  e ^= f << 10; h += e; f += g;
  f ^= g >> 4;  a += f; g += h;
  g ^= h << 8;  b += g; h += a;
  h ^= a >> 9;  c += h; a += b;
}

void MixFourRounds(uint32 (&w)[8]) {
  for (int i = 0; i < 4; ++i) Mix(w);
}

// One pass of the initialisation: adds 'from' into the mixing words eight at
// a time and stores the mixed words into the state.
void SeedPass(uint32 (&w)[8], const uint32* from, uint32* state) {
  for (int i = 0; i < 256; i += 8) {
    // Each group is read before it is stored, so from and state may be the same array, as in
    // Seed's second pass.
    for (int k = 0; k < 8; ++k) w[k] += from[i + k];
    Mix(w);
    for (int k = 0; k < 8; ++k) state[i + k] = w[k];
  }
}

}  // namespace

void IsaacRandom::InitialMix(uint32 (&out)[8]) {
  for (int k = 0; k < 8; ++k) out[k] = 0x9E3779B9u;  // the golden ratio
  MixFourRounds(out);
}

void IsaacRandom::Seed(uint32 w0, uint32 w1, uint32 w2, uint32 w3) {
  count_ = 0;
  a_ = b_ = c_ = 0;
  for (uint32& r : results_) r = 0;
  results_[0] = w0;
  results_[1] = w1;
  results_[2] = w2;
  results_[3] = w3;

  uint32 w[8];
  InitialMix(w);
  SeedPass(w, results_, state_);
  // w carries on from the first pass, so the later seed-dependent words also reach the early state
  // words.
  SeedPass(w, state_, state_);
  Refill();
  count_ = 256;
}

void IsaacRandom::Refill() {
  uint32 a = a_;
  // The counter goes up by one per block and enters b, so each block starts from a changed b.
  uint32 b = b_ + ++c_;
  for (int i = 0; i < 256; ++i) {
    const uint32 x = state_[i];
    switch (i & 3) {
      case 0: a ^= a << 13; break;
      case 1: a ^= a >> 6; break;
      case 2: a ^= a << 2; break;
      case 3: a ^= a >> 16; break;
    }
    // The mask wraps the index to the opposite half: i = 200 reads word 72.
    a += state_[(i + 128) & 255];
    const uint32 y = state_[(x >> 2) & 255] + a + b;
    state_[i] = y;
    // Word i already holds y here, and the lookup may land on it; x is the value it had before.
    b = state_[(y >> 10) & 255] + x;
    results_[i] = b;
  }
  a_ = a;
  b_ = b;
}

namespace {

constexpr int32 kM1 = 259200, kA1 = 7141, kC1 = 54773, kSeed1 = 21579;
constexpr int32 kM2 = 134456, kA2 = 8121, kC2 = 28411, kSeed2 = 55966;
constexpr int32 kM3 = 243000, kA3 = 4561, kC3 = 51349, kSeed3 = 21579;

// Products stay below 2^31: 259199 * 7141 + 54773 < 1.86e9.
inline int32 Step(int32 x, int32 a, int32 c, int32 m) { return (x * a + c) % m; }

// x1 gives the coarse part and x2 a fraction of one coarse step. The largest sum stays below kM1,
// so the value is below 1.
inline float64 TableValue(int32 x1, int32 x2) {
  return (x1 + x2 / float64(kM2)) / float64(kM1);
}

}  // namespace

void ShuffledLcgRandom::Init() {
  x1_ = kSeed1;
  x2_ = kSeed2;
  x3_ = kSeed3;
  table_[0] = 0;
  for (int j = 1; j <= 97; ++j) {
    x1_ = Step(x1_, kA1, kC1, kM1);
    x2_ = Step(x2_, kA2, kC2, kM2);
    table_[j] = TableValue(x1_, x2_);
  }
}

int32 ShuffledLcgRandom::Draw(int32 lo, int32 hi) {
  x1_ = Step(x1_, kA1, kC1, kM1);
  x2_ = Step(x2_, kA2, kC2, kM2);
  x3_ = Step(x3_, kA3, kC3, kM3);
  // x3_ is at most 242999, and 97 * 242999 / 243000 gives 96, so j runs from 1 to 97 and slot 0 is
  // never drawn.
  const int32 j = 1 + (97 * x3_) / kM3;
  const float64 t = table_[j];
  table_[j] = TableValue(x1_, x2_);
  return Scale(t, lo, hi);
}

int32 ShuffledLcgRandom::Scale(float64 t, int32 lo, int32 hi) {
  // Two separate roundings, never a fused multiply-add: the result must be
  // the same on every machine.
  const float64 scaled = float64(int64(hi) - lo) * t;
  const int32 r = int32(scaled + lo);
  // Truncation toward zero can reach hi when the range is negative: lo = -10, hi = -5, t = 0.9
  // gives -5.5, then -5, which becomes -6.
  return r < hi ? r : hi - 1;
}

int32 ShuffledLcgRandom::NextInt(int32 lo, int32 hi) {
  struct Shared {
    std::mutex mutex;
    ShuffledLcgRandom generator;
  };
  static std::once_flag once;
  static Shared* shared = nullptr;
  std::call_once(once, [] { shared = new Shared; });  // never destroyed
  // A draw changes all three sequences and a table slot, so the lock covers the whole of it.
  std::lock_guard<std::mutex> lock(shared->mutex);
  return shared->generator.Draw(lo, hi);
}

}  // namespace orvo
