// How fast a puzzle's piece arrays travel: the PiecePositions (1,000 pieces,
// seeded, one in ten moving) and PieceJoins of one puzzle, written by the
// generated field writers to an Archive and read back by the bounded
// readers, beside references doing the same work in the same iteration:
//   raw     a hand-written loop making and reading the same bytes through
//           raw pointers, without bounds or count checks;
//   memcpy  the same bytes copied as one block (the ceiling).
// Also one moving element (how a piece move travels), and the whole MTessel
// record beside the two arrays alone.
//
// Each iteration runs every side once, in an order that turns from one
// iteration to the next, so that a busy machine slows them alike; each
// side's rate and its ratio to the reference are printed as counters.
//   ovTessel_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ovObject/CSpace.h"
#include "ovObject/GeneratedCode.h"
#include "ovObject/Module.h"
#include "ovObject/ThreadState.h"
#include "ovTessel/OvTesselModule.h"
#include "ovTessel/TesselPiecePosition.h"
#include "ovTessel/gen/EAnimationMode.h"
#include "ovTessel/gen/MTessel.h"
#include "ovTessel/gen/MTesselPieceJoin.h"
#include "ovTessel/gen/TesselPiecePosition.h"
#include "ovUtils/Random.h"
#include "ovUtils/Streams.h"

namespace orvo {
namespace {

constexpr int32 kPieces = 1000;
// Passes over the work per timed run, so that a run is long beside the
// clock's own cost.
constexpr int kPasses = 20;

struct Puzzle {
  DynArray<TesselPiecePosition> positions;
  DynArray<MTesselPieceJoin> joins;
};

const Puzzle& GetPuzzle() {
  static const Puzzle puzzle = [] {
    Puzzle p;
    IsaacRandom random;
    random.Seed(7, 0, 0, 0);
    // Sixteenths below 4,096: values a float32 holds exactly, so that what
    // is read back equals what was written.
    auto next = [&] { return static_cast<float64>(random.Next() % 65536) / 16; };
    for (int32 i = 0; i < kPieces; ++i) {
      TesselPiecePosition e;
      e.Pos = MPoint2d{next(), next()};
      if (i % 10 == 0) {
        e.Mode = static_cast<int32>(EAnimationMode::AccelThenDecel);
        e.Duration = 0.75;
        e.Curvature = 0.5;
        e.StartPos = MPoint2d{next(), next()};
      }
      p.positions.PushBack(e);
      p.joins.PushBack(MTesselPieceJoin{i % 3 == 0, i % 5 == 0});
    }
    return p;
  }();
  return puzzle;
}

// A sink that appends to one vector, which keeps its room from one use to
// the next.
class VectorSink final : public IOutputStream {
 public:
  void WriteStream(const void* bytes, ssize32 n) override {
    const auto* b = static_cast<const octet*>(bytes);
    data.insert(data.end(), b, b + n);
  }
  void Flush() override {}
  std::vector<octet> data;
};

template <class Write>
std::vector<octet> Written(const Write& write) {
  VectorSink sink;
  Archive ar(&sink);
  write(ar);
  ar.Flush();
  return std::move(sink.data);
}

// ---- the hand-written reference

void PutFloat32(octet*& out, float64 v) {
  const auto f = static_cast<float32>(v);
  std::memcpy(out, &f, 4);
  out += 4;
}

float64 GetFloat32(const octet*& in) {
  float32 f;
  std::memcpy(&f, in, 4);
  in += 4;
  return f;
}

// The arrays' bytes, made through a raw pointer into a buffer large enough.
octet* RawWriteArrays(const Puzzle& p, octet* out) {
  out = EncodeCompactUInt32(out, static_cast<uint32>(p.positions.Count()));
  for (const TesselPiecePosition& e : p.positions) {
    *out++ = static_cast<octet>(e.Mode);
    PutFloat32(out, e.Pos.x);
    PutFloat32(out, e.Pos.y);
    if (static_cast<octet>(e.Mode) != 0) {
      PutFloat32(out, e.Duration);
      PutFloat32(out, e.StartPos.x);
      PutFloat32(out, e.StartPos.y);
      PutFloat32(out, e.Curvature);
    }
  }
  out = EncodeCompactUInt32(out, static_cast<uint32>(p.joins.Count()));
  for (const MTesselPieceJoin& j : p.joins) {
    *out++ = j.JoinedOnRight ? 1 : 0;
    *out++ = j.JoinedOnBottom ? 1 : 0;
  }
  return out;
}

// Reads them back without checks (the bytes are known good).
const octet* RawReadArrays(const octet* in, const octet* end, Puzzle& p) {
  uint32 n = 0;
  in = DecodeCompactUInt32(InputArchive(in, end), n).GetCursor();
  p.positions.Resize(static_cast<ssize32>(n));
  for (TesselPiecePosition& e : p.positions) {
    e.Mode = *in++;
    e.Pos.x = GetFloat32(in);
    e.Pos.y = GetFloat32(in);
    if (e.Mode != 0) {
      e.Duration = GetFloat32(in);
      e.StartPos.x = GetFloat32(in);
      e.StartPos.y = GetFloat32(in);
      e.Curvature = GetFloat32(in);
    } else {
      e.Duration = -1;
      e.Curvature = 0;
      e.StartPos = MPoint2d{};
    }
  }
  in = DecodeCompactUInt32(InputArchive(in, end), n).GetCursor();
  p.joins.Resize(static_cast<ssize32>(n));
  for (MTesselPieceJoin& j : p.joins) {
    j.JoinedOnRight = *in++ != 0;
    j.JoinedOnBottom = *in++ != 0;
  }
  return in;
}

// The two arrays as the generated field writers write them, into a sink
// that keeps its room.
void WriteArraysTo(VectorSink& sink, const Puzzle& p) {
  sink.data.clear();
  Archive ar(&sink);
  gen::WriteField(ar, p.positions);
  gen::WriteField(ar, p.joins);
  ar.Flush();
}

const std::vector<octet>& ArraysBytes() {
  static const std::vector<octet> bytes = [] {
    VectorSink sink;
    WriteArraysTo(sink, GetPuzzle());
    return std::move(sink.data);
  }();
  return bytes;
}

// Reads them back through the bounded readers.
const octet* ReadArraysFrom(const std::vector<octet>& bytes, Puzzle& p) {
  InputArchive in(bytes.data(), bytes.size());
  in = gen::ReadField(in, p.positions);
  in = gen::ReadField(in, p.joins);
  return in.GetCursor();
}

// ---- the sides of one benchmark, in turns

struct Side {
  const char* name;
  std::function<void()> run;  // one pass over the work
  double seconds = 0;
};

// The ceiling: the bytes copied as one block.
Side CopySide(const std::vector<octet>& bytes, std::vector<octet>& copy) {
  return {"memcpy", [&bytes, &copy] {
            std::memcpy(copy.data(), bytes.data(), bytes.size());
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
          }};
}

// Runs every side kPasses times per iteration, the first side turning from
// one iteration to the next. Prints each side's MB/s and ns per item, and
// `<first>_vs_<side>`: the first side's rate over the side's.
void RunInTurns(benchmark::State& state, std::vector<Side>& sides, std::size_t bytes, int64_t items) {
  using Clock = std::chrono::steady_clock;
  for (Side& s : sides) s.run();  // warm: first touches of memory are not measured
  std::size_t first = 0;
  for (auto _ : state) {
    for (std::size_t k = 0; k < sides.size(); ++k) {
      Side& s = sides[(first + k) % sides.size()];
      const auto start = Clock::now();
      for (int i = 0; i < kPasses; ++i) s.run();
      s.seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    first = (first + 1) % sides.size();
  }
  const double passes = static_cast<double>(state.iterations()) * kPasses;
  for (const Side& s : sides) {
    const std::string n = s.name;
    state.counters[n + "_MB/s"] = passes * static_cast<double>(bytes) / s.seconds / 1e6;
    state.counters[n + "_ns/item"] = s.seconds / passes / static_cast<double>(items) * 1e9;
  }
  for (std::size_t k = 1; k < sides.size(); ++k)
    state.counters[std::string(sides[0].name) + "_vs_" + sides[k].name] = sides[k].seconds / sides[0].seconds;
}

// ---- the two arrays

void WriteArrays(benchmark::State& state) {
  const Puzzle& p = GetPuzzle();
  const std::vector<octet>& bytes = ArraysBytes();
  VectorSink sink;
  std::vector<octet> raw(bytes.size() + 16), copy(bytes.size());
  std::vector<Side> sides{
      {"generated",
       [&] {
         WriteArraysTo(sink, p);
         benchmark::DoNotOptimize(sink.data.data());
       }},
      {"raw",
       [&] {
         benchmark::DoNotOptimize(RawWriteArrays(p, raw.data()));
         benchmark::ClobberMemory();
       }},
      CopySide(bytes, copy),
  };
  RunInTurns(state, sides, bytes.size(), kPieces);
  if (sink.data != bytes || !std::equal(bytes.begin(), bytes.end(), raw.begin()))
    state.SkipWithError("the sides wrote different bytes");
}
BENCHMARK(WriteArrays);

void ReadArrays(benchmark::State& state) {
  const std::vector<octet>& bytes = ArraysBytes();
  const octet* const end = bytes.data() + bytes.size();
  Puzzle generated, raw;
  std::vector<octet> copy(bytes.size());
  std::vector<Side> sides{
      {"generated",
       [&] { benchmark::DoNotOptimize(ReadArraysFrom(bytes, generated)); }},
      {"raw", [&] { benchmark::DoNotOptimize(RawReadArrays(bytes.data(), end, raw)); }},
      CopySide(bytes, copy),
  };
  RunInTurns(state, sides, bytes.size(), kPieces);
  const Puzzle& p = GetPuzzle();
  if (!(generated.positions == p.positions) || !(generated.joins == p.joins) || !(raw.positions == p.positions) ||
      !(raw.joins == p.joins))
    state.SkipWithError("a side read something else");
}
BENCHMARK(ReadArrays);

// ---- one piece's move

void WriteOneMove(benchmark::State& state) {
  const TesselPiecePosition& moving = GetPuzzle().positions[0];
  const std::vector<octet> bytes = Written([&](Archive& ar) { gen::WriteField(ar, moving); });
  VectorSink sink;
  octet raw[kMovingPiecePositionSize];
  std::vector<Side> sides{
      {"generated",
       [&] {
         sink.data.clear();
         Archive ar(&sink);
         gen::WriteField(ar, moving);
         ar.Flush();
         benchmark::DoNotOptimize(sink.data.data());
       }},
      {"raw",
       [&] {
         octet* out = raw;
         *out++ = static_cast<octet>(moving.Mode);
         PutFloat32(out, moving.Pos.x);
         PutFloat32(out, moving.Pos.y);
         PutFloat32(out, moving.Duration);
         PutFloat32(out, moving.StartPos.x);
         PutFloat32(out, moving.StartPos.y);
         PutFloat32(out, moving.Curvature);
         benchmark::DoNotOptimize(out);
         benchmark::ClobberMemory();
       }},
  };
  RunInTurns(state, sides, bytes.size(), 1);
  if (sink.data != bytes || std::memcmp(raw, bytes.data(), bytes.size()) != 0) state.SkipWithError("a side differs");
}
BENCHMARK(WriteOneMove);

void ReadOneMove(benchmark::State& state) {
  const TesselPiecePosition& moving = GetPuzzle().positions[0];
  const std::vector<octet> bytes = Written([&](Archive& ar) { gen::WriteField(ar, moving); });
  TesselPiecePosition generated, raw;
  std::vector<Side> sides{
      {"generated",
       [&] {
         InputArchive in(bytes.data(), bytes.size());
         benchmark::DoNotOptimize(gen::ReadField(in, generated).GetCursor());
       }},
      {"raw",
       [&] {
         const octet* in = bytes.data();
         raw.Mode = *in++;
         raw.Pos.x = GetFloat32(in);
         raw.Pos.y = GetFloat32(in);
         raw.Duration = GetFloat32(in);
         raw.StartPos.x = GetFloat32(in);
         raw.StartPos.y = GetFloat32(in);
         raw.Curvature = GetFloat32(in);
         benchmark::DoNotOptimize(in);
         benchmark::ClobberMemory();
       }},
  };
  RunInTurns(state, sides, bytes.size(), 1);
  if (!(generated == moving) || !(raw == moving)) state.SkipWithError("a side read something else");
}
BENCHMARK(ReadOneMove);

// ---- the whole record beside the two arrays alone

// Puzzles hold a map, whose tree lives in the thread's object space.
MTessel& GetTessel() {
  static CSpace space;
  static MTessel* t = [] {
    RegisterOvTesselModule();
    SetThreadCSpace(&space);
    auto* made = static_cast<MTessel*>(MTessel::InitReflectedClass().CreateFn().Object);
    for (int32 i = 0; i < kPieces; ++i) {
      made->SetPiecePositionsAt(i, GetPuzzle().positions[i]);
      made->SetPieceJoinsAt(i, GetPuzzle().joins[i]);
    }
    return made;
  }();
  SetThreadCSpace(&space);
  return *t;
}

void WriteRecord(benchmark::State& state) {
  const MTessel& t = GetTessel();
  const Puzzle& p = GetPuzzle();
  VectorSink record, arrays;
  std::vector<Side> sides{
      {"record",
       [&] {
         record.data.clear();
         Archive ar(&record);
         t.Serialise(ar);
         ar.Flush();
         benchmark::DoNotOptimize(record.data.data());
       }},
      {"arrays",
       [&] {
         WriteArraysTo(arrays, p);
         benchmark::DoNotOptimize(arrays.data.data());
       }},
  };
  RunInTurns(state, sides, ArraysBytes().size(), kPieces);
  state.counters["record_bytes"] = static_cast<double>(record.data.size());
}
BENCHMARK(WriteRecord);

void ReadRecord(benchmark::State& state) {
  MTessel& t = GetTessel();
  const std::vector<octet> bytes = Written([&](Archive& ar) { t.Serialise(ar); });
  const std::vector<octet>& arrayBytes = ArraysBytes();
  Puzzle arrays;
  std::vector<Side> sides{
      {"record",
       [&] {
         InputArchive in(bytes.data(), bytes.size());
         benchmark::DoNotOptimize(t.Deserialise(in).GetCursor());
       }},
      {"arrays",
       [&] { benchmark::DoNotOptimize(ReadArraysFrom(arrayBytes, arrays)); }},
  };
  RunInTurns(state, sides, arrayBytes.size(), kPieces);
  // Reading a record selects its row as the thread's.
  SetThreadVersionRow(VersionRow{});
  if (!(t.GetPiecePositions() == GetPuzzle().positions)) state.SkipWithError("the record read something else");
}
BENCHMARK(ReadRecord);

}  // namespace
}  // namespace orvo
