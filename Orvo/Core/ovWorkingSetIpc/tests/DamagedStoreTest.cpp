// Stores made by the peer program (a seed, 20,000 edits, a sync, 300 more,
// a sync; then closed in order, or killed), each copied with one byte
// changed, at places and to values drawn from fixed seeds: half in the root
// block, half in the log. The peer program opens each copy and answers its
// note's state. Every copy answers the state of the undamaged store, or is
// refused (exit 3, the store's error on stderr), or answers another state
// with its trace naming the file and saying what the opening did not keep
// (how many units and committed transactions from the damaged unit on);
// none answers another state without a word, nor with a line that says only
// what was mended.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ovLss/LssFormat.h"
#include "ovUtils/testing/ChildProcess.h"
#include "ovUtils/testing/TempDir.h"

namespace orvo::test {
namespace {

constexpr size_t kRootBlockBytes = 0x10000;

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

ChildProcess Peer(const std::vector<std::string>& args) {
  std::vector<std::string> argv{WSIPC_PEER_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  return ChildProcess(argv, ChildProcess::Options{true, true, {}, {}});
}

// What the peer program answered of a store: its note's state ("digest ..."
// line, empty when none), all it wrote, its wait status and its trace.
struct Answer {
  std::string digest;
  std::string output;
  int status = 0;
  std::string trace;
};

Answer Open(const TempDir& dir, const std::string& store) {
  const std::string trace = dir / "trace.txt";
  std::remove(trace.c_str());
  ChildProcess peer = Peer({"run", store, "listen", "--trace", trace});
  peer.WriteLine("digest");
  peer.WriteLine("quit");
  Answer a;
  a.output = peer.ReadAll();
  a.status = peer.Wait();
  std::istringstream lines(a.output);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("digest ", 0) == 0) a.digest = line;
  a.trace = FileBytes(trace);
  return a;
}

// A store of the peer program: closed in order, or killed once its last
// sync has returned.
std::string MakeStore(const TempDir& dir, const std::string& name, bool kill) {
  const std::string store = dir / name;
  {
    ChildProcess seed = Peer({"seed", store});
    EXPECT_EQ(seed.ReadAll(), "seeded\n");
    EXPECT_EQ(seed.Wait(), 0);
  }
  ChildProcess peer = Peer({"run", store, "listen"});
  EXPECT_NE(peer.ReadLineHolding("ready"), "");
  for (const char* command : {"edit 1 20000", "sync", "edit 2 300", "sync"}) {
    peer.WriteLine(command);
    EXPECT_NE(peer.ReadLineHolding(command[0] == 'e' ? "edited" : "synced"), "") << command;
  }
  if (kill) {
    peer.SignalAndWait(SIGKILL);
  } else {
    peer.WriteLine("quit");
    EXPECT_NE(peer.ReadLineHolding("bye"), "");
    EXPECT_EQ(peer.Wait(), 0);
  }
  return FileBytes(store);
}

// The trace line in which the store says what its opening mended, empty
// when none.
std::string StoreLine(const std::string& trace, const std::string& copy) {
  const size_t at = trace.find("Store " + copy + ": ");
  return at == std::string::npos ? std::string() : trace.substr(at, trace.find('\n', at) - at);
}

// Whether the line says what the opening did not keep: how many units and
// committed transactions from the damaged unit on, or the damaged unit's
// transactions where nothing after it carries one (a torn tail).
bool SaysWhatWasNotKept(const std::string& line) {
  static const std::regex told(
      "from there on [0-9]+ flush units? of the interval with [0-9]+ committed transactions? were not kept|"
      "what it held was not kept, and (no sound flush unit of the interval lay beyond it|"
      "[0-9]+ sound flush units? of the interval, with no committed transaction, lay beyond it, not kept either)");
  return std::regex_search(line, told);
}

struct Tally {
  int same = 0, refused = 0, told = 0;
  std::vector<std::string> findings;
};

// Opens a copy of the store with the byte at `at` changed by `mask`.
void TryDamage(const TempDir& dir, const std::string& made, const std::string& reference, size_t at, uint8_t mask,
               Tally& tally) {
  std::string damaged = made;
  damaged[at] = static_cast<char>(damaged[at] ^ mask);
  const std::string copy = dir.Write("copy.lss", damaged);
  const Answer a = Open(dir, copy);
  const std::string where = "byte " + std::to_string(at) + " ^ " + std::to_string(mask) + ": ";
  if (!WIFEXITED(a.status)) {
    tally.findings.push_back(where + "ended by signal " + std::to_string(WTERMSIG(a.status)) + "\n" + a.output);
  } else if (a.digest == reference) {
    ++tally.same;
  } else if (a.digest.empty()) {
    if (WEXITSTATUS(a.status) == 3 && a.output.find("ovWorkingSetIpc_peer: ") != std::string::npos)
      ++tally.refused;
    else
      tally.findings.push_back(where + "no state and no error of the store\n" + a.output);
  } else if (const std::string line = StoreLine(a.trace, copy); SaysWhatWasNotKept(line)) {
    ++tally.told;
  } else if (!line.empty()) {
    // A mending that kept everything allows the undamaged state alone.
    tally.findings.push_back(where + "another state, yet its line says nothing was lost: " + line);
  } else {
    tally.findings.push_back(where + "another state in silence: " + a.digest.substr(0, 80));
  }
}

// The damaged copies of one store over the seeds, and the bytes that the
// store's own reading of its root block picks out.
Tally DamageOverSeeds(const TempDir& dir, const std::string& made, uint32_t seeds, const std::vector<size_t>& extra) {
  const std::string reference = Open(dir, dir.Write("copy.lss", made)).digest;
  EXPECT_NE(reference, "");
  // The log reaches to the last byte that is not zero.
  size_t logEnd = made.size();
  while (logEnd > kRootBlockBytes && made[logEnd - 1] == 0) --logEnd;
  EXPECT_GT(logEnd, kRootBlockBytes + 100000);
  Tally tally;
  for (const size_t at : extra) TryDamage(dir, made, reference, at, 0x73, tally);
  for (uint32_t seed = 1; seed <= seeds; ++seed) {
    std::mt19937 draw(seed);
    const size_t at = seed % 2 == 0 ? draw() % kRootBlockBytes
                                    : kRootBlockBytes + draw() % (logEnd - kRootBlockBytes);
    TryDamage(dir, made, reference, at, static_cast<uint8_t>(1 + draw() % 255), tally);
  }
  return tally;
}

// The newer of the two divisions: its first byte.
size_t NewerDivision(const std::string& made) {
  const auto sequence = [&](size_t division) {
    int32_t n = 0;
    std::memcpy(&n, made.data() + division + 4, 4);
    return n;
  };
  const size_t a = 2048, b = a + 0x7C00;
  return sequence(a) > sequence(b) ? a : b;
}

// Whole fields of the root block's divisions changed, as a disk fault may
// change them: which division is the newer is what the log shows, so every
// copy answers the undamaged state, whichever division was hit.
void DamageDivisions(const TempDir& dir, const std::string& made, const std::string& reference) {
  const auto* bytes = reinterpret_cast<const octet*>(made.data());
  const RootBlock rb = DecodeRootBlock(bytes, static_cast<int64>(made.size()), kSectorSize);
  const size_t newer = static_cast<size_t>(DivisionFileOffset(rb.current));
  const size_t older = static_cast<size_t>(
      DivisionFileOffset(rb.current == EDivision::A ? EDivision::B : EDivision::A));
  // The check point id's place in the newer division: the first byte that
  // another id moves.
  std::vector<octet> a(kDivisionSize), b(kDivisionSize);
  DivisionBody other = rb.body;
  other.cpid.Data1 ^= 1;
  EncodeDivision(a.data(), 1, rb.body);
  EncodeDivision(b.data(), 1, other);
  const size_t cpid = static_cast<size_t>(std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin());
  using Damage = std::function<void(std::string&)>;
  const auto flip = [](size_t at) -> Damage { return [=](std::string& s) { s[at] = char(s[at] ^ 0x73); }; };
  const auto zero = [](size_t at) -> Damage { return [=](std::string& s) { std::fill_n(s.begin() + at, kDivisionSize, 0); }; };
  const struct {
    const char* name;
    Damage damage;
  } cases[] = {
      {"the newer division's check point id, its first byte", flip(newer + cpid)},
      {"the newer division's check point id, its eighth byte", flip(newer + cpid + 7)},
      {"the newer division's sequence copies both 0",
       [=](std::string& s) {
         std::fill_n(s.begin() + newer + 4, 4, 0);
         std::fill_n(s.begin() + newer + kDivisionMsn2Offset, 4, 0);
       }},
      {"the newer division zeroed", zero(newer)},
      {"the older division zeroed", zero(older)},
  };
  for (const auto& c : cases) {
    std::string damaged = made;
    c.damage(damaged);
    const Answer a = Open(dir, dir.Write("copy.lss", damaged));
    EXPECT_EQ(a.digest, reference) << c.name << "\n" << a.output;
  }
}

TEST(DamagedPeerStore, EveryCopyAnswersTheStateOrIsRefusedOrSaysWhatItCouldNotKeep) {
  // A refused copy ends the peer before it reads its commands.
  ::signal(SIGPIPE, SIG_IGN);
  for (const bool kill : {false, true}) {
    SCOPED_TRACE(kill ? "killed" : "closed in order");
    const TempDir dir;
    const std::string made = MakeStore(dir, "made.lss", kill);
    ASSERT_FALSE(::testing::Test::HasFailure());
    // Also: the header's magic, the graceful-shutdown mark, and bytes after
    // the newer division's body, and its first word.
    const size_t newer = NewerDivision(made);
    const Tally t = DamageOverSeeds(dir, made, 100, {3, 1024, newer + 10246, newer + 30000, newer + 12});
    std::ostringstream counts;
    counts << (kill ? "killed" : "closed") << ": " << t.same << " the same, " << t.refused << " refused, " << t.told
           << " told what was not kept";
    RecordProperty(kill ? "killed" : "closed", counts.str());
    std::printf("%s\n", counts.str().c_str());
    EXPECT_TRUE(t.findings.empty()) << t.findings.size() << " findings, the first: " << t.findings.front();
    EXPECT_GT(t.same, 0);
    EXPECT_GT(t.refused, 0);
    DamageDivisions(dir, made, Open(dir, dir.Write("copy.lss", made)).digest);
  }
}

}  // namespace
}  // namespace orvo::test
