// The damage campaign of the store file (scripts/damage runs it; a short
// fixed run is part of the tests).
//
//   ovLss_damage [--seconds S | --stores N] [--seed S] [--sample K] [--out FILE]
//                [--keep DIR [--keep-at-most N]] [--only TEXT] [--quiet]
//   ovLss_damage --report FILE...
//   ovLss_damage --open FILE      (a kept copy opened read-only: what it said)
//
// With --keep, every silent or written copy (and an undamaged store that
// did not open with what was acknowledged) is kept in DIR: the store the
// session left, the damaged copy and a text of the fault, at most N cases
// (20 by default), the first of each kind of fault preferred. --only opens
// only the copies whose description holds TEXT, to look for one kind of
// case over more stores in the same time (the store's own threads make
// the stores of two runs of one seed differ: a given store does not come
// back).
//
// It makes stores as they are in use, over the crash simulator: small
// segments (freed ones are used again), several sessions each, a session
// ending in an orderly close or killed at a moment drawn from the record of
// its file operations: anywhere, inside a lazy check point (between the
// sync of its log and its division, or after the division's write, or
// inside that write), or inside the opening of the session (while it makes
// units unreadable, marks the file, takes its check point); the crash kills
// the process, tears its last write or loses the power. Every session
// starts by opening what the last one left, which must hold every
// acknowledged transaction.
//
// Each store a session leaves is copied and damaged: every used byte of
// both root block divisions and each division zeroed; the header and the
// first sector of every flush unit of the last two intervals; two faults at
// once (both divisions; a division and a unit of either interval; a
// division zeroed and a torn tail); the file cut between two units or
// inside one (a cut at a segment's start counted apart). Each copy is opened twice (the second time as the first left
// it), every element read, and counted as:
//
//   whole        the undamaged store's state (or a later committed one: a
//                check point that never finished, whose log the damage
//                made the opening believe)
//   refused      refused (CorruptLSSException), the bytes unchanged
//   told         a crashed store's committed prefix, the line saying
//                exactly how many committed transactions were not kept (or
//                all but those of the log's last unit, where the damage
//                took that unit: a torn tail)
//   torn tail    only the transactions of the log's last unit lost, the
//                unit that the damage took, with nothing after it
//   silent       any other state, a wrong count, a closed store that tells,
//                or a second opening that differs from the first
//   written      refused after the opening wrote to the file
//
// The exit code is 1 when any copy is silent or written, or an undamaged
// store does not open with what was acknowledged.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ovLss/CrashSimRAS.h"
#include "ovLss/LSS.h"
#include "ovLss/LogRecords.h"
#include "ovLss/LssFormat.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/ManualClock.h"
#include "ovUtils/Streams.h"

namespace orvo {
namespace {

using Image = CrashSimRAS::Image;

constexpr int32 kSegSize = 0x4000;

LssSettings Settings() {
  LssSettings s;
  s.segmentSize = kSegSize;
  s.flushTimeMilliSec = 1000000;  // the tail is written by flushes of transactions
  s.numSegmentsPerCheckPoint = 4;
  s.maxNumSegmentsInCache = 8;
  return s;
}

// --- What the campaign counts ------------------------------------------------

enum EOutcome { kWhole, kRefused, kTold, kTorn, kSilent, kWritten, kOutcomes };
const char* const kOutcomeNames[kOutcomes] = {"whole", "refused", "told", "torn tail", "silent", "written"};
// Cuts at a segment's start leave a length that a check point also gives
// the file (it cuts the file back to whole segments): the opening cannot
// tell such a cut from a store cut back by its own check point where
// nothing the division counts as live lies past it. They are counted apart.
enum EKind { kDivisions, kUnits, kTwoFaults, kTruncations, kSegmentCuts, kKinds };
const char* const kKindNames[kKinds] = {"divisions", "units", "two faults", "truncations", "segment cuts"};

struct Table {
  int64 counts[2][kKinds][kOutcomes] = {};  // [crashed][kind][outcome]
  int64 stores = 0, images[2] = {}, undamagedFailures = 0;
  std::vector<std::string> findings;

  void Add(const Table& t) {
    for (int c = 0; c < 2; ++c)
      for (int k = 0; k < kKinds; ++k)
        for (int o = 0; o < kOutcomes; ++o) counts[c][k][o] += t.counts[c][k][o];
    stores += t.stores;
    images[0] += t.images[0];
    images[1] += t.images[1];
    undamagedFailures += t.undamagedFailures;
    findings.insert(findings.end(), t.findings.begin(), t.findings.end());
  }
  int64 Bad() const {
    int64 n = undamagedFailures;
    for (int c = 0; c < 2; ++c)
      for (int k = 0; k < kKinds; ++k) n += (k == kSegmentCuts ? 0 : counts[c][k][kSilent]) + counts[c][k][kWritten];
    return n;
  }
  void Print(std::FILE* out) const {
    std::fprintf(out, "%lld stores, %lld images closed in order, %lld crashed\n", static_cast<long long>(stores),
                 static_cast<long long>(images[0]), static_cast<long long>(images[1]));
    std::fprintf(out, "%-22s", "");
    for (const char* name : kOutcomeNames) std::fprintf(out, "%11s", name);
    std::fprintf(out, "\n");
    int64 total[kOutcomes] = {};
    for (int c = 0; c < 2; ++c)
      for (int k = 0; k < kKinds; ++k) {
        std::fprintf(out, "%-8s %-13s", c ? "crashed" : "closed", kKindNames[k]);
        for (int o = 0; o < kOutcomes; ++o) {
          std::fprintf(out, "%11lld", static_cast<long long>(counts[c][k][o]));
          total[o] += counts[c][k][o];
        }
        std::fprintf(out, "\n");
      }
    std::fprintf(out, "%-22s", "all");
    for (int64 n : total) std::fprintf(out, "%11lld", static_cast<long long>(n));
    std::fprintf(out,
                 "\n(segment cuts: the file cut at a segment's start, a length a check point also gives it; "
                 "their silent copies are not counted as findings)");
    std::fprintf(out, "\nundamaged stores that did not open with what was acknowledged: %lld\n",
                 static_cast<long long>(undamagedFailures));
  }
  void Save(const std::string& path) const {
    std::ofstream out(path);
    out << stores << ' ' << images[0] << ' ' << images[1] << ' ' << undamagedFailures << '\n';
    for (int c = 0; c < 2; ++c)
      for (int k = 0; k < kKinds; ++k)
        for (int o = 0; o < kOutcomes; ++o) out << counts[c][k][o] << (o + 1 == kOutcomes ? '\n' : ' ');
    for (const std::string& f : findings) out << f.substr(0, f.find('\n')) << '\n';
  }
  bool Load(const std::string& path) {
    std::ifstream in(path);
    if (!(in >> stores >> images[0] >> images[1] >> undamagedFailures)) return false;
    for (int c = 0; c < 2; ++c)
      for (int k = 0; k < kKinds; ++k)
        for (int o = 0; o < kOutcomes; ++o)
          if (!(in >> counts[c][k][o])) return false;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line))
      if (!line.empty()) findings.push_back(line);
    return true;
  }
};

// --- Elements and states ----------------------------------------------------

using State = std::map<uint32, std::string>;

uint64 HashOf(uint32 key, const std::string& bytes) {
  uint64 h = 1469598103934665603ull ^ key;
  for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h * 0x9E3779B97F4A7C15ull;
}

uint64 HashOf(const State& s) {
  uint64 h = 0;
  for (const auto& [key, bytes] : s) h += HashOf(key, bytes);
  return h;
}

std::string Bytes(uint32 key, uint32 version, std::size_t n) {
  std::string s(n, '\0');
  uint32 x = key * 2654435761u ^ version * 40503u;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

State ReadAll(LSS& store) {
  State s;
  std::vector<uint32> lows;
  store.GetSeidLows(lows, 1);
  for (uint32 low : lows) {
    IContiguousSerialElement* e = store.ReadContiguousSerialElement(low, 1);
    if (e == nullptr) continue;
    int32 size = 0;
    const octet* p = e->GetBuffer(size);
    s[low] = std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(size));
    e->Release();
  }
  return s;
}

// --- The units of an image, as a reader of the format finds them -----------

struct Unit {
  int64 at = 0;  // file offset
  Guid cpid;
  int32 fsn = 0;
  int32 length = 0;
  int64 first = -1, last = -1;  // its commits' transaction numbers
};

std::vector<Unit> UnitsOf(const Image& image) {
  struct Numbers final : ILogRecordVisitor {
    Unit& u;
    explicit Numbers(Unit& u) : u(u) {}
    void VisitPacket(const PacketView&) override {}
    void VisitCommit(SegmentLocation, const CommitRecord& c) override {
      if (u.first < 0) u.first = c.transactionNumber;
      u.last = c.transactionNumber;
    }
  };
  std::vector<Unit> units;
  for (int64 base = kRootBlockSize; base + kSegSize <= static_cast<int64>(image.size()); base += kSegSize) {
    const octet* segment = image.data() + base;
    for (int32 offset = 0; offset <= kSegSize - kFlushUnitHeaderSize;) {
      FlushUnitHeader h;
      if (!ReadValidFlushUnit(segment, kSegSize, offset, h)) {
        offset += kSectorSize;
        continue;
      }
      Unit u{base + offset, h.cpid, h.fsn, PaddedFlushUnitLength(h.size, kSectorSize)};
      Numbers numbers(u);
      try {
        ParseLogRecords(segment, 1, offset, h, numbers);
      } catch (const IException&) {
      }
      units.push_back(u);
      offset += u.length;
    }
  }
  return units;
}

// --- Opening a copy -----------------------------------------------------------

struct Opened {
  bool opened = false;
  bool created = false;  // the file held no store yet (a creation cut short)
  std::string error;
  State state;
  int64 transactions = 0;
  std::string line;  // what the opening said it mended
  Image after;       // the file as the opening (and the close) left it
};

Opened Open(const Image& image) {
  Opened o;
  CrashSimRAS ras(image);
  ManualClock clock;
  LssEnvironment environment;
  environment.clock = &clock;
  LSS* store = nullptr;
  try {
    bool created = false;
    store = new LSS(std::make_unique<BorrowedRAS>(ras), nullptr, created, false, Settings(), false, environment);
    o.created = created;
    o.line = store->GetOpenRepair();
    o.transactions = store->GetNumTransactions();
    o.state = ReadAll(*store);
    std::exchange(store, nullptr)->Close();
    o.opened = true;
  } catch (const IException& e) {
    const xstring text = ExceptionText(e);
    o.error.assign(text.Data(), static_cast<std::size_t>(text.Length()));
    // A store that opened and then failed a read is closed, as the object
    // store closes one whose opening fails.
    if (store != nullptr) {
      try {
        store->Close();
      } catch (const IException&) {
      }
    }
  }
  o.after = ras.GetImage();
  return o;
}

// --- The timeline of a store's transactions ----------------------------------

struct Timeline {
  std::vector<uint64> hashAfter;  // the state's hash after transaction n
  uint64 HashHeld(int64 transactions) const {
    if (transactions <= 0) return 0;
    if (transactions > static_cast<int64>(hashAfter.size())) return ~uint64{0};
    return hashAfter[static_cast<std::size_t>(transactions - 1)];
  }
};

// What the undamaged store opened with.
struct Truth {
  bool closed = false;
  uint64 hash = 0;
  int64 transactions = 0;
  std::vector<Unit> units;
};

// A damaged copy, made when it is opened.
struct Copy {
  EKind kind;
  std::string what;
  std::function<void(Image&)> damage;
  std::vector<const Unit*> damagedUnits;  // units the damage took (for torn tails)
};

// How many committed transactions the line says were not kept ("from
// there on N flush units of the interval with M committed transactions were
// not kept"), or -1.
int64 ToldCount(const std::string& line) {
  const std::size_t from = line.find("from there on ");
  if (from == std::string::npos) return -1;
  const std::string with = " of the interval with ";
  const std::size_t at = line.find(with, from);
  if (at == std::string::npos) return -1;
  const char* digits = line.c_str() + at + with.size();
  char* end = nullptr;
  const long long n = std::strtoll(digits, &end, 10);
  if (end == digits || line.compare(static_cast<std::size_t>(end - line.c_str()), 22, " committed transaction") != 0)
    return -1;
  return n;
}

EOutcome Judge(const Image& image, const Copy& c, const Truth& truth, const Timeline& timeline, std::string& why) {
  Image damaged = image;
  c.damage(damaged);
  const Opened first = Open(damaged);
  if (!first.opened) {
    if (first.after == damaged) return kRefused;
    why = "refused after writing: " + first.error;
    return kWritten;
  }
  const Opened second = Open(first.after);
  if (!second.opened || HashOf(second.state) != HashOf(first.state) || second.transactions != first.transactions ||
      !second.line.empty()) {
    why = "the second opening differs: " + (second.opened ? second.line : second.error);
    return kSilent;
  }
  const uint64 hash = HashOf(first.state);
  if (hash == truth.hash) return kWhole;
  const int64 held = first.transactions;
  if (hash != timeline.HashHeld(held)) {
    why = "a state no transaction left (" + std::to_string(held) + " transactions), line: " + first.line;
    return kSilent;
  }
  if (held > truth.transactions) return kWhole;  // a later committed state
  if (truth.closed) {
    why = "a closed store opened older (" + std::to_string(held) + " of " + std::to_string(truth.transactions) +
          " transactions), line: " + first.line;
    return kSilent;
  }
  const int64 told = ToldCount(first.line);
  if (told == truth.transactions - held) return kTold;
  // Told, all but the transactions of the log's last unit, which the damage
  // took (a torn tail: nothing after it shows what it held).
  if (told >= 0)
    for (const Unit* u : c.damagedUnits)
      if (u->last == truth.transactions - 1 && told == truth.transactions - held - (u->last - u->first + 1))
        return kTold;
  // A torn tail: the damage took the unit with the last commit, and what was
  // lost is exactly its transactions.
  for (const Unit* u : c.damagedUnits)
    if (u->last == truth.transactions - 1 && u->first == held) return kTorn;
  why = "opened with " + std::to_string(held) + " of " + std::to_string(truth.transactions) +
        " transactions, line: " + first.line;
  return kSilent;
}

// --- Damaged copies -------------------------------------------------------------

std::vector<Copy> Copies(const Image& image, const Truth& truth, std::mt19937_64& draw, int32 sample) {
  std::vector<Copy> copies;
  const RootBlock rb = DecodeRootBlock(image.data(), static_cast<int64>(image.size()), kSectorSize);
  const int64 newer = DivisionFileOffset(rb.current);
  const int64 older = DivisionFileOffset(rb.current == EDivision::A ? EDivision::B : EDivision::A);
  // The used bytes of a division: its words, its body up to its last byte
  // that is not zero, the second sequence copy.
  const auto usedBytes = [&](int64 division) {
    std::vector<int64> used;
    int64 last = division + kDivisionBodyOffset;
    for (int64 i = division + kDivisionBodyOffset; i < division + kDivisionMsn2Offset; ++i)
      if (image[static_cast<std::size_t>(i)] != 0) last = i;
    for (int64 i = division; i <= last; ++i) used.push_back(i);
    for (int64 i = 0; i < 4; ++i) used.push_back(division + kDivisionMsn2Offset + i);
    return used;
  };
  // A sample of at most `sample` of a list (all with sample 0).
  const auto pick = [&](auto list) {
    std::shuffle(list.begin(), list.end(), draw);
    if (sample > 0 && static_cast<int32>(list.size()) > sample) list.resize(static_cast<std::size_t>(sample));
    return list;
  };
  const auto flip = [](Image& i, int64 at) { i[static_cast<std::size_t>(at)] ^= 0x73; };
  const auto zero = [](Image& i, int64 at, int64 n) {
    if (at < static_cast<int64>(i.size()))
      std::fill_n(i.begin() + at, std::min<int64>(n, static_cast<int64>(i.size()) - at), 0);
  };
  const std::vector<int64> newerBytes = usedBytes(newer), olderBytes = usedBytes(older);

  // The units of the last two intervals: the division in force's, the one
  // before it, and any after whose transactions the division does not count
  // (a check point that never finished).
  std::vector<const Unit*> recent;
  const Unit* lastUnit = nullptr;
  for (const Unit& u : truth.units) {
    const bool inForce = u.cpid == rb.body.cpid;
    if (inForce || (rb.otherBody && u.cpid == rb.otherBody->cpid) || u.first >= rb.body.numTransactions)
      recent.push_back(&u);
    if ((inForce || u.first >= rb.body.numTransactions) &&
        (lastUnit == nullptr || u.last > lastUnit->last || (u.last == lastUnit->last && u.fsn > lastUnit->fsn)))
      lastUnit = &u;
  }

  // Divisions: every used byte, and each zeroed.
  for (const auto& [division, bytes] : {std::pair{newer, newerBytes}, std::pair{older, olderBytes}}) {
    const std::string name = division == newer ? "the newer division" : "the older division";
    for (const int64 at : pick(bytes))
      copies.push_back(
          {kDivisions, name + ": byte " + std::to_string(at - division), [=](Image& i) { flip(i, at); }, {}});
    copies.push_back({kDivisions, name + " zeroed", [=, d = division](Image& i) { zero(i, d, kDivisionSize); }, {}});
  }
  // Units: a header byte, the header zeroed, the first sector zeroed.
  for (const Unit* u : pick(recent)) {
    const std::string name = "unit at " + std::to_string(u->at) + " fsn " + std::to_string(u->fsn);
    const int64 at = u->at, headerByte = u->at + static_cast<int64>(draw() % kFlushUnitHeaderSize);
    copies.push_back({kUnits, name + ": header byte", [=](Image& i) { flip(i, headerByte); }, {u}});
    copies.push_back({kUnits, name + ": header zeroed", [=](Image& i) { zero(i, at, kFlushUnitHeaderSize); }, {u}});
    copies.push_back({kUnits, name + ": first sector zeroed", [=](Image& i) { zero(i, at, kSectorSize); }, {u}});
  }
  // Two faults at once.
  for (int32 n = 0; n < std::max(1, sample); ++n) {
    if (draw() % 3 == 0) {
      copies.push_back({kTwoFaults,
                        "both divisions zeroed",
                        [=](Image& i) {
                          zero(i, newer, kDivisionSize);
                          zero(i, older, kDivisionSize);
                        },
                        {}});
    } else {
      const int64 a = newerBytes[draw() % newerBytes.size()], b = olderBytes[draw() % olderBytes.size()];
      copies.push_back({kTwoFaults,
                        "a byte of each division",
                        [=](Image& i) {
                          flip(i, a);
                          flip(i, b);
                        },
                        {}});
    }
  }
  for (const Unit* u : pick(recent)) {
    const bool isNewer = draw() % 2 == 0;
    const int64 division = isNewer ? newer : older;
    const std::vector<int64>& bytes = isNewer ? newerBytes : olderBytes;
    const bool zeroDivision = draw() % 4 == 0, zeroSector = draw() % 2 == 0;
    const int64 divisionByte = bytes[draw() % bytes.size()], at = u->at,
                headerByte = u->at + static_cast<int64>(draw() % kFlushUnitHeaderSize);
    copies.push_back({kTwoFaults,
                      std::string(isNewer ? "the newer" : "the older") + " division " +
                          (zeroDivision ? "zeroed" : "byte " + std::to_string(divisionByte - division)) +
                          " and the unit at " + std::to_string(at) + (zeroSector ? " zeroed" : " damaged"),
                      [=](Image& i) {
                        if (zeroDivision)
                          zero(i, division, kDivisionSize);
                        else
                          flip(i, divisionByte);
                        if (zeroSector)
                          zero(i, at, kSectorSize);
                        else
                          flip(i, headerByte);
                      },
                      {u}});
  }
  if (lastUnit != nullptr) {
    for (const int64 division : {newer, older}) {
      // A torn tail: the log's last write kept its first sector only (or,
      // of a one-sector unit, nothing).
      const int64 at = lastUnit->at, length = lastUnit->length;
      copies.push_back({kTwoFaults,
                        std::string(division == newer ? "the newer" : "the older") + " division zeroed, a torn tail",
                        [=](Image& i) {
                          zero(i, division, kDivisionSize);
                          if (length > kSectorSize)
                            zero(i, at + kSectorSize, length - kSectorSize);
                          else
                            zero(i, at, kSectorSize);
                        },
                        {lastUnit}});
    }
  }
  // Truncations: between two units, inside one.
  for (const Unit* u : pick(recent)) {
    const int64 at = u->at;
    const bool segmentStart = (at - kRootBlockSize) % kSegSize == 0;
    copies.push_back({segmentStart ? kSegmentCuts : kTruncations,
                      "cut before the unit at " + std::to_string(at),
                      [=](Image& i) { i.resize(static_cast<std::size_t>(at)); },
                      {}});
    copies.push_back({kTruncations,
                      "cut inside the unit at " + std::to_string(at),
                      [=](Image& i) { i.resize(static_cast<std::size_t>(at + 256)); },
                      {}});
  }
  return copies;
}

// --- Making stores ---------------------------------------------------------------

struct Campaign {
  std::mt19937_64 draw;
  int32 sample;
  bool quiet;
  Table table;
  std::string lastEnd;         // how the last session ended
  const char* keep = nullptr;  // a folder for the evidence of findings
  const char* only = nullptr;  // opens only the copies whose description holds it
  int32 keepAtMost = 20;
  uint64 seed = 0;
  std::vector<std::string> keptKinds{};  // the kinds of the cases kept so far
  int32 kept = 0;

  // Keeps a finding's files: the store the session left, the damaged copy
  // (when there is one) and a text saying what was done and what the
  // openings did, as DIR/case-N.undamaged.lss, .lss, .txt. At most
  // keepAtMost cases; the first of each kind of fault is preferred: a kind
  // already kept takes only the first half of the room.
  std::string Keep(const std::string& kindOfFault, const Image& undamaged, const Image* damaged,
                   const std::string& text) {
    if (keep == nullptr || kept >= keepAtMost) return {};
    const bool seen = std::find(keptKinds.begin(), keptKinds.end(), kindOfFault) != keptKinds.end();
    if (seen && kept >= keepAtMost / 2) return {};
    if (!seen) keptKinds.push_back(kindOfFault);
    const std::string name = std::string(keep) + "/case-" + std::to_string(++kept);
    const auto write = [](const std::string& path, const Image& image) {
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    };
    write(name + ".undamaged.lss", undamaged);
    if (damaged != nullptr) write(name + ".lss", *damaged);
    std::ofstream(name + ".txt") << "seed " << seed << ", store " << table.stores + 1 << ", " << lastEnd << '\n'
                                 << text << '\n';
    return name;
  }

  void Finding(const std::string& text) {
    if (!quiet) std::fprintf(stderr, "%s\n", text.c_str());
    if (table.findings.size() < 50) table.findings.push_back(text);
  }

  // Damages copies of an image a session left and counts what their
  // openings do.
  // torn: the crash tore a write or lost the power, which the opening may
  // mend (a torn tail, a torn division) and say so.
  void DamageImage(const Image& image, bool closed, const Timeline& timeline, int64 acked, bool torn = false) {
    const Opened undamaged = Open(image);
    Truth truth{closed, 0, 0, {}};
    if (!undamaged.opened || HashOf(undamaged.state) != timeline.HashHeld(undamaged.transactions) ||
        undamaged.transactions - 1 < acked || (!torn && !undamaged.line.empty())) {
      ++table.undamagedFailures;
      std::string text = "undamaged store (" + std::string(closed ? "closed" : "crashed") + "): " +
                         (undamaged.opened ? std::to_string(undamaged.transactions) + " transactions, " +
                                                 std::to_string(acked + 1) + " acknowledged, line: " + undamaged.line
                                           : undamaged.error);
      const std::string name = Keep(std::string("undamaged ") + (closed ? "closed" : "crashed"), image, nullptr,
                                    "no damage\nthe opening: " + text);
      if (!name.empty()) text += " (kept as " + name + ".undamaged.lss)";
      Finding(text);
      return;
    }
    if (undamaged.created) return;  // killed inside the store's creation: nothing to damage
    // A power loss that kept a later unsynced unit and lost an earlier one
    // leaves sound units the opening does not keep: the copies' counts would
    // be judged against a store that already lost some.
    if (ToldCount(undamaged.line) > 0) return;
    truth.hash = HashOf(undamaged.state);
    truth.transactions = undamaged.transactions;
    truth.units = UnitsOf(image);
    ++table.images[closed ? 0 : 1];
    for (const Copy& c : Copies(image, truth, draw, sample)) {
      if (only != nullptr && c.what.find(only) == std::string::npos) continue;
      std::string why;
      const EOutcome o = Judge(image, c, truth, timeline, why);
      ++table.counts[closed ? 0 : 1][c.kind][o];
      if ((o == kSilent && c.kind != kSegmentCuts) || o == kWritten) {
        const std::string where = std::string(closed ? "closed" : "crashed") + ", " + c.what;
        Image damaged = image;
        c.damage(damaged);
        // The kind of fault: the outcome, the store's end and the copy's
        // description without its numbers.
        std::string kindOfFault = std::string(kOutcomeNames[o]) + " " + (closed ? "closed " : "crashed ") + c.what;
        kindOfFault.erase(std::remove_if(kindOfFault.begin(), kindOfFault.end(),
                                         [](char ch) { return ch >= '0' && ch <= '9'; }),
                          kindOfFault.end());
        const std::string name =
            Keep(kindOfFault, image, &damaged,
                 "the fault: " + where + " (undamaged: " + std::to_string(truth.transactions) + " transactions, " +
                     (closed ? "closed in order" : "crashed") + ")\n" + kOutcomeNames[o] + ": " + why);
        if (!name.empty()) why += " (kept as " + name + ".lss)";
        Finding(std::string(kOutcomeNames[o]) + " (" + where + "): " + why);
      }
    }
  }

  // One store: a few sessions, each damaged where it ended.
  void RunStore() {
    try {
      RunSessions();
    } catch (const IException& e) {
      // A session on an undamaged store failed: the store it opened was not
      // what its last session left.
      ++table.undamagedFailures;
      const xstring text = ExceptionText(e);
      Finding("a session failed after " + lastEnd + ": " +
              std::string(text.Data(), static_cast<std::size_t>(text.Length())));
    }
    ++table.stores;
  }

  void RunSessions() {
    auto file = std::make_unique<CrashSimRAS>();
    Timeline timeline;
    State model;
    const LssSettings settings = Settings();
    const int32 sessions = 2 + static_cast<int32>(draw() % 4);
    for (int32 session = 0; session < sessions; ++session) {
      ManualClock clock;
      LssEnvironment environment;
      environment.clock = &clock;
      const std::size_t opsAtStart = file->GetNumOps();
      bool created = false;
      LSS* store = new LSS(std::make_unique<BorrowedRAS>(*file), nullptr, created, false, settings, false, environment);
      const std::size_t opsOpened = file->GetNumOps();
      // An opening that mended a torn write says so again when it is itself
      // cut short.
      const bool mendedAtOpening = !store->GetOpenRepair().empty();
      // The state the opening found: a committed one, from which the
      // timeline goes on.
      model = ReadAll(*store);
      const int64 held = store->GetNumTransactions();
      if (HashOf(model) != timeline.HashHeld(held)) {
        const std::string name = Keep("a session opened a state no transaction left", file->ImageAfter(opsAtStart),
                                      nullptr, "no damage\na session opened a state no transaction left");
        Finding("a session opened a state no transaction left after " + lastEnd +
                (name.empty() ? "" : " (kept as " + name + ".undamaged.lss)"));
      }
      timeline.hashAfter.resize(static_cast<std::size_t>(held));
      struct Ack {
        std::size_t ops;
        int64 transaction;
      };
      std::vector<Ack> acks{{opsOpened, held - 1}};
      const int32 transactions = 20 + static_cast<int32>(draw() % 120);
      for (int32 t = 0; t < transactions; ++t) {
        ILssTransaction* txn = store->OpenTransaction();
        const int32 elements = draw() % 10 == 0 ? 2 + static_cast<int32>(draw() % 3) : 1;
        for (int32 e = 0; e < elements; ++e) {
          const uint32 key = static_cast<uint32>(draw() % 40);
          if (draw() % 8 == 0 && model.count(key) != 0) {
            txn->DeleteSerialElement(key, 1);
            model.erase(key);
            continue;
          }
          const std::size_t n = draw() % 15 == 0 ? kSegSize + draw() % (2 * kSegSize) : 50 + draw() % 2500;
          const std::string bytes = Bytes(key, static_cast<uint32>(draw()), n);
          ICloseableOutputStream* out = txn->WriteSerialElement(key, 1);
          out->WriteStream(bytes.data(), static_cast<ssize32>(bytes.size()));
          out->Close();
          model[key] = bytes;
        }
        const bool flush = draw() % 3 != 0;
        if (flush) txn->FlushWhenClose();
        txn->Close();
        const int64 number = store->GetNumTransactions() - 1;
        timeline.hashAfter.resize(static_cast<std::size_t>(number) + 1, 0);
        timeline.hashAfter[static_cast<std::size_t>(number)] = HashOf(model);
        if (flush) acks.push_back({file->GetNumOps(), number});
        if (draw() % 12 == 0) store->CleanerRound();
        if (draw() % 40 == 0) {
          store->CheckPoint();
          acks.push_back({file->GetNumOps(), number});
        }
      }
      const bool closed = draw() % 3 == 0;
      lastEnd = "session " + std::to_string(session) + (closed ? " closed" : " killed");
      if (closed) {
        store->Close();
        DamageImage(file->GetImage(), true, timeline,
                    timeline.hashAfter.empty() ? -1 : static_cast<int64>(timeline.hashAfter.size()) - 1);
        continue;
      }
      // Killed: anywhere, inside a lazy check point, or inside the opening.
      const std::size_t end = file->GetNumOps();
      std::vector<std::size_t> inCheckPoints;
      for (std::size_t i = opsOpened; i < end; ++i) {
        const CrashSimRAS::OpInfo op = file->GetOp(i);
        if (op.kind == CrashSimRAS::EOp::Write && op.size == kDivisionSize) {
          inCheckPoints.push_back(i);      // after the sync of its log
          inCheckPoints.push_back(i + 1);  // after the division's write
        }
      }
      std::size_t k = opsOpened + static_cast<std::size_t>(draw() % (end - opsOpened + 1));
      const uint64 where = draw() % 4;
      if (where == 1 && !inCheckPoints.empty()) k = inCheckPoints[draw() % inCheckPoints.size()];
      // Inside the write of a division: the write torn below.
      const bool inDivision = where == 3 && !inCheckPoints.empty();
      if (inDivision) k = inCheckPoints[draw() % (inCheckPoints.size() / 2) * 2 + 1];
      if (where == 2 && opsOpened > opsAtStart)
        k = opsAtStart + static_cast<std::size_t>(draw() % (opsOpened - opsAtStart));
      lastEnd += " after " + std::to_string(k) + " of its operations " + std::to_string(opsAtStart) + " to " +
                 std::to_string(end) + " (opened at " + std::to_string(opsOpened) + ")";
      int64 acked = -1;
      for (const Ack& a : acks)
        if (a.ops <= k) acked = std::max(acked, a.transaction);
      store->Close();
      // The process killed (every write of the prefix whole), its last write
      // torn (a division's too: its sequence copies then differ), or the
      // power lost (each write since the last sync kept or lost by sectors).
      Image crashed;
      bool torn = true;
      const uint64 how = inDivision ? 2 : draw() % 4;
      const int32 pieces = k > 0 ? file->GetNumSectors(k - 1) : 0;
      if (how == 2 && pieces > 1) {
        const int32 keptPieces = 1 + static_cast<int32>(draw() % static_cast<uint64>(pieces - 1));
        lastEnd += ", its last write torn after " + std::to_string(keptPieces) + " of " + std::to_string(pieces) +
                   " pieces";
        crashed = file->TornImageAfter(k, keptPieces);
      } else if (how == 3) {
        const uint64 seed = draw();
        lastEnd += ", the power lost (seed " + std::to_string(seed) + ")";
        crashed = file->PowerLossImageAfter(k, seed);
      } else {
        crashed = file->ImageAfter(k);
        torn = mendedAtOpening && k < opsOpened;
      }
      DamageImage(crashed, false, timeline, acked, torn);
      file = std::make_unique<CrashSimRAS>(crashed);
    }
  }
};

int Usage() {
  std::fputs(
      "usage: ovLss_damage [--seconds S | --stores N] [--seed S] [--sample K] [--out FILE] [--keep DIR]\n"
      "                    [--keep-at-most N] [--only TEXT] [--quiet]\n"
      "       ovLss_damage --report FILE...\n"
      "       ovLss_damage --open FILE\n",
      stderr);
  return 2;
}

}  // namespace
}  // namespace orvo

int main(int argc, char** argv) {
  using namespace orvo;
  if (argc == 3 && std::strcmp(argv[1], "--open") == 0) {
    // A kept copy opened over the crash simulator: what the opening said.
    std::ifstream in(argv[2], std::ios::binary);
    const Image image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CrashSimRAS ras(image);
    ManualClock clock;
    LssEnvironment environment;
    environment.clock = &clock;
    try {
      bool created = false;
      LSS* store = new LSS(std::make_unique<BorrowedRAS>(ras), nullptr, created, false, Settings(), true, environment);
      const xstring log = store->GetRecoveryLog();
      std::printf("%.*s\nopened: %lld transactions, line: %s\n", static_cast<int>(log.Length()), log.Data(),
                  static_cast<long long>(store->GetNumTransactions()), store->GetOpenRepair().c_str());
      std::printf("%zu elements read\n", ReadAll(*store).size());
      store->Close();
    } catch (const IException& e) {
      const xstring text = ExceptionText(e);
      std::printf("refused: %.*s\n", static_cast<int>(text.Length()), text.Data());
    }
    try {
      const RootBlock rb = DecodeRootBlock(image.data(), static_cast<int64>(image.size()), kSectorSize);
      const auto text = [](const Guid& g) {
        const xstring t = GuidToString(g);
        return std::string(t.Data(), static_cast<std::size_t>(t.Length()));
      };
      const auto division = [&](const char* name, const DivisionBody& b) {
        std::printf("%s: cpid %s check point %d:%d transactions %lld check points %d\n", name, text(b.cpid).c_str(),
                    b.lastCheckPoint.segId, b.lastCheckPoint.offset, static_cast<long long>(b.numTransactions),
                    b.numCheckPoints);
      };
      std::printf("file %zu bytes, division %c in force, sequence %d\n", image.size(),
                  rb.current == EDivision::A ? 'A' : 'B', rb.sequence);
      division("in force", rb.body);
      if (rb.otherBody) division("other", *rb.otherBody);
    } catch (const IException& e) {
      const xstring why = ExceptionText(e);
      std::printf("root block: %.*s\n", static_cast<int>(why.Length()), why.Data());
    }
    for (const Unit& u : UnitsOf(image)) {
      const xstring cpid = GuidToString(u.cpid);
      std::printf("unit seg %lld +%lld cpid %.*s fsn %d length %d transactions %lld..%lld\n",
                  static_cast<long long>((u.at - kRootBlockSize) / kSegSize + 1),
                  static_cast<long long>((u.at - kRootBlockSize) % kSegSize), static_cast<int>(cpid.Length()),
                  cpid.Data(), u.fsn, u.length, static_cast<long long>(u.first), static_cast<long long>(u.last));
    }
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--report") == 0) {
    Table all;
    for (int i = 2; i < argc; ++i) {
      Table t;
      if (!t.Load(argv[i])) {
        std::fprintf(stderr, "ovLss_damage: cannot read %s\n", argv[i]);
        return 2;
      }
      all.Add(t);
    }
    all.Print(stdout);
    for (const std::string& f : all.findings) std::printf("  %s\n", f.c_str());
    return all.Bad() == 0 ? 0 : 1;
  }
  double seconds = 0;
  int64 stores = 0;
  uint64 seed = 1;
  int32 sample = 0;
  const char* out = nullptr;
  const char* keep = nullptr;
  int32 keepAtMost = 20;
  const char* only = nullptr;
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    const bool value = i + 1 < argc;
    if (std::strcmp(argv[i], "--seconds") == 0 && value)
      seconds = std::atof(argv[++i]);
    else if (std::strcmp(argv[i], "--stores") == 0 && value)
      stores = std::atoll(argv[++i]);
    else if (std::strcmp(argv[i], "--seed") == 0 && value)
      seed = std::strtoull(argv[++i], nullptr, 10);
    else if (std::strcmp(argv[i], "--sample") == 0 && value)
      sample = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--out") == 0 && value)
      out = argv[++i];
    else if (std::strcmp(argv[i], "--keep") == 0 && value)
      keep = argv[++i];
    else if (std::strcmp(argv[i], "--keep-at-most") == 0 && value)
      keepAtMost = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--only") == 0 && value)
      only = argv[++i];
    else if (std::strcmp(argv[i], "--quiet") == 0)
      quiet = true;
    else
      return Usage();
  }
  if ((seconds <= 0) == (stores <= 0)) return Usage();
  Campaign campaign{std::mt19937_64(seed), sample, quiet, {}, {}};
  campaign.keep = keep;
  campaign.keepAtMost = keepAtMost;
  campaign.seed = seed;
  campaign.only = only;
  const auto began = std::chrono::steady_clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(); };
  while (stores > 0 ? campaign.table.stores < stores : elapsed() < seconds) campaign.RunStore();
  std::printf("seed %llu, %.0f s\n", static_cast<unsigned long long>(seed), elapsed());
  campaign.table.Print(stdout);
  if (out != nullptr) campaign.table.Save(out);
  return campaign.table.Bad() == 0 ? 0 : 1;
}
