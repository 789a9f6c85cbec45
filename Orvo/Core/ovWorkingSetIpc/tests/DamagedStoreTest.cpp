// Stores made by the peer program (a seed, 20,000 edits, a sync, 300 more,
// a sync; then closed in order, or killed), each copied with one byte
// changed, at places and to values drawn from fixed seeds: half in the root
// block, half in the log. The peer program opens each copy and answers its
// note's state. Every copy answers the state of the undamaged store, or is
// refused (exit 3, the store's error on stderr), or answers another state
// with its trace naming the file and what the opening could not keep; none
// answers another state without a word.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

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
  } else if (a.trace.find("Store " + copy + ": ") != std::string::npos) {
    ++tally.told;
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

TEST(DamagedPeerStore, EveryCopyAnswersTheStateOrIsRefusedOrSaysWhatItCouldNotKeep) {
  // A refused copy ends the peer before it reads its commands.
  ::signal(SIGPIPE, SIG_IGN);
  for (const bool kill : {false, true}) {
    SCOPED_TRACE(kill ? "killed" : "closed in order");
    const TempDir dir;
    const std::string made = MakeStore(dir, "made.lss", kill);
    ASSERT_FALSE(::testing::Test::HasFailure());
    // Also: the graceful-shutdown mark, and bytes after the newer
    // division's body, and its first word.
    const size_t newer = NewerDivision(made);
    const Tally t = DamageOverSeeds(dir, made, 100, {1024, newer + 10246, newer + 30000, newer + 12});
    std::ostringstream counts;
    counts << (kill ? "killed" : "closed") << ": " << t.same << " the same, " << t.refused << " refused, " << t.told
           << " told what was not kept";
    RecordProperty(kill ? "killed" : "closed", counts.str());
    std::printf("%s\n", counts.str().c_str());
    EXPECT_TRUE(t.findings.empty()) << t.findings.size() << " findings, the first: " << t.findings.front();
    EXPECT_GT(t.same, 0);
    EXPECT_GT(t.refused, 0);
  }
}

}  // namespace
}  // namespace orvo::test
