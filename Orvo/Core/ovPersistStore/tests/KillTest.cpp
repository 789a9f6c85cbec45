// A persistent space killed again and again. A child process builds a tree
// of generated objects under a root in one write transaction, writes it with
// a flush and reports it on a pipe; then it runs numbered transactions that
// change values and attach sub-trees, each written with a flush and
// reported, until the parent kills it with SIGKILL. After each kill the
// parent opens the store as the crash left it and checks that the graph
// reachable from the root binds throughout, equals its own model after the
// last reported transaction or the one after it (never part of one), and
// holds every object the store counts.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <deque>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "TestThing.h"
#include "ovLss/tests/KillChild.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/ThreadState.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovPersistStore/tests/GenPersist.gen.h"

namespace orvo::test {
namespace {

using genpersist::KNode;

constexpr int32 kTreeSize = 100000;  // objects of the first transaction
constexpr size_t kFanOut = 8;
constexpr const char* kSpaceName = "K";
constexpr const char* kRootName = "tree";
// Kills a run: a count, never a time budget, so every machine checks the
// same crashes.
constexpr int kKills = 6;

// The transactions, written once for both sides: the child runs them on
// the persistent objects, the parent on its model. Every choice depends on
// the transaction's number and the graph's shape alone, so both sides make
// the same choices while their graphs agree.

// Transaction 0: the root and, breadth first, kFanOut children a node,
// every sixteenth with a linked object, kTreeSize objects in all.
template <class G>
void BuildTree(G& g) {
  using Node = typename G::Node;
  const Node root = g.MakeRoot();
  std::vector<Node> tree{root};
  tree.reserve(kTreeSize);
  int32 made = 1;
  for (size_t i = 1; made < kTreeSize; ++i) {
    const Node parent = tree[(i - 1) / kFanOut];
    const Node node = g.New("n" + std::to_string(i), static_cast<int64>(i));
    g.AddChild(parent, g.Count(parent), node);
    tree.push_back(node);
    ++made;
    if (i % 16 == 0 && made < kTreeSize) {
      g.SetLink(node, g.New("l" + std::to_string(i), -static_cast<int64>(i)));
      ++made;
    }
  }
  g.SetValues(root, "root", 0);
}

// Transaction n > 0: a few values change, a few new sub-trees are attached,
// now and then a null link gets a new object; the root's number becomes n.
// Nothing is detached: every stored object stays reachable.
template <class G>
void RunTransaction(G& g, int64 n) {
  using Node = typename G::Node;
  std::mt19937 rng(static_cast<uint32>(n) * 2654435761u + 7u);
  const auto pick = [&] {
    Node node = g.Root();
    while (g.Count(node) > 0 && rng() % 5 != 0) {
      const uint32 i = rng() % static_cast<uint32>(g.Count(node));
      node = g.Child(node, i);
    }
    return node;
  };
  const std::string tag = std::to_string(n) + ".";
  const uint32 changes = 1 + rng() % 4;
  for (uint32 i = 0; i < changes; ++i) {
    const Node node = pick();
    const auto number = static_cast<int64>(rng());
    g.SetValues(node, "v" + tag + std::to_string(i), number);
  }
  const uint32 attachments = rng() % 3;
  for (uint32 i = 0; i < attachments; ++i) {
    const Node parent = pick();
    const uint32 size = 1 + rng() % 12;
    std::vector<Node> made{g.New("s" + tag + std::to_string(i), static_cast<int64>(size))};
    for (uint32 j = 1; j < size; ++j) {
      const Node node = g.New("s" + tag + std::to_string(i) + "." + std::to_string(j), static_cast<int64>(j));
      const Node under = made[rng() % made.size()];
      g.AddChild(under, g.Count(under), node);
      made.push_back(node);
    }
    const uint32 at = rng() % static_cast<uint32>(g.Count(parent) + 1);
    g.AddChild(parent, at, made.front());
  }
  if (rng() % 3 == 0) {
    const Node node = pick();
    if (!g.HasLink(node)) g.SetLink(node, g.New("l" + tag, n));
  }
  g.SetValues(g.Root(), "root", n);
}

// The parent's model: plain nodes that live as long as the model.
struct ModelNode {
  std::string text;
  int64 number = 0;
  std::vector<ModelNode*> children;
  ModelNode* link = nullptr;
};

class ModelGraph {
 public:
  using Node = ModelNode*;
  Node MakeRoot() { return root_ = New("", 0); }
  Node Root() const { return root_; }
  Node New(std::string text, int64 number) { return &nodes_.emplace_back(ModelNode{std::move(text), number, {}, {}}); }
  size_t Count(Node n) const { return n->children.size(); }
  Node Child(Node n, size_t i) const { return n->children[i]; }
  void AddChild(Node parent, size_t at, Node child) {
    parent->children.insert(parent->children.begin() + static_cast<std::ptrdiff_t>(at), child);
  }
  bool HasLink(Node n) const { return n->link != nullptr; }
  void SetLink(Node n, Node target) { n->link = target; }
  void SetValues(Node n, std::string text, int64 number) {
    n->text = std::move(text);
    n->number = number;
  }

 private:
  std::deque<ModelNode> nodes_;
  Node root_ = nullptr;
};

// The persistent objects, changed through their generated setters inside a
// write transaction of the thread's space.
class StoredGraph {
 public:
  using Node = KNode*;
  explicit StoredGraph(PSpace& space) : space_(space) {}
  Node MakeRoot() {
    KNode* root = New("", 0);
    space_.AddRoot(kRootName, root->AsIPersistable());
    return root;
  }
  Node Root() const { return static_cast<KNode*>(space_.GetRoot(kRootName).Object); }
  static Node New(const std::string& text, int64 number) {
    const AnyInterface made = KNode::InitReflectedClass().CreateFn();
    RegisterGcObject(AsIObject(made));
    auto* node = static_cast<KNode*>(made.Object);
    SetValues(node, text, number);
    return node;
  }
  static size_t Count(Node n) { return static_cast<size_t>(n->GetChildren().Count()); }
  static Node Child(Node n, size_t i) { return n->GetChildren()[static_cast<ssize32>(i)].Get(); }
  static void AddChild(Node parent, size_t at, Node child) {
    const cref<KNode> c(child);
    parent->InsertIntoChildren(static_cast<ssize32>(at), &c, 1);
  }
  static bool HasLink(Node n) { return n->GetLink().IsSet(); }
  static void SetLink(Node n, Node target) { n->SetLink(cref<KNode>(target)); }
  static void SetValues(Node n, const std::string& text, int64 number) {
    n->SetText(xstring(text.c_str()));
    n->SetNumber(number);
  }

 private:
  PSpace& space_;
};

// In the children only: registering starts the process's thread pool.
void Register() {
  RegisterOvPersistStoreModule();
  genpersist::RegisterTypes_ovGenPersist();
}

PersistStoreSettings KillSettings(bool writer) {
  PersistStoreSettings s;
  s.startObjectDeletion = writer;
  s.lssSettings.segmentSize = 0x40000;  // check points and cleaning in a few MB
  s.lssSettings.numSegmentsPerCheckPoint = 8;
  s.lssSettings.flushTimeMilliSec = 50;
  return s;
}

// The child: builds the tree when the store has none, then continues after
// the last committed transaction until it is killed.
[[noreturn]] void RunChild(const std::string& path, int ackFd) {
  try {
    Register();
    PersistStore* store = OpenPersistStore(path.c_str(), OM_OPEN_ALWAYS, KillSettings(true));
    PSpace* space = OpenPSpace(store, kSpaceName, OM_OPEN_ALWAYS, nullptr);
    SetThreadPSpace(space);
    SetThreadCSpace(space->GetCSpace());
    StoredGraph g(*space);
    int64 n = 0;
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      if (KNode* root = g.Root()) {
        n = root->GetNumber() + 1;
      } else {
        BuildTree(g);
      }
    }
    if (n == 0) {
      space->WriteDirtyObjectsToLss(true);
      if (::write(ackFd, &n, sizeof n) != sizeof n) ::_exit(4);
      ++n;
    }
    // Until killed: a child whose parent is gone dies writing to the pipe.
    for (;; ++n) {
      {
        CSpaceLock lock(ECSpaceLockMode::Transaction);
        RunTransaction(g, n);
      }
      space->WriteDirtyObjectsToLss(true);
      if (::write(ackFd, &n, sizeof n) != sizeof n) ::_exit(4);
    }
  } catch (...) {
    ::_exit(2);
  }
}

// Walks the stored graph beside the model: the first difference, or empty;
// counts the stored objects reached.
std::string CompareGraphs(const ModelNode* model, KNode* stored, int64& reached) {
  std::vector<std::pair<const ModelNode*, KNode*>> stack{{model, stored}};
  while (!stack.empty()) {
    const auto [m, k] = stack.back();
    stack.pop_back();
    ++reached;
    const std::string where = "at \"" + m->text + "\": ";
    if (Str(k->GetText()) != m->text || k->GetNumber() != m->number)
      return where + "the stored node holds \"" + Str(k->GetText()) + "\", " + std::to_string(k->GetNumber());
    const xvector<cref<KNode>>& children = k->GetChildren();
    if (static_cast<size_t>(children.Count()) != m->children.size())
      return where + std::to_string(children.Count()) + " children stored";
    for (size_t i = 0; i < m->children.size(); ++i) {
      KNode* child = children[static_cast<ssize32>(i)].Get();
      if (child == nullptr) return where + "a null child";
      stack.emplace_back(m->children[i], child);
    }
    const cref<KNode>& link = k->GetLink();
    if (link.IsSet() != (m->link != nullptr)) return where + "the link differs";
    if (m->link != nullptr) stack.emplace_back(m->link, link.Get());
  }
  return {};
}

// What a check of the store found.
struct Verdict {
  enum Kind : int32 { kChecked, kNoStore, kNoSpace, kFailed } kind = kFailed;
  int64 committed = -1;  // the root's number
  int64 reached = 0;     // objects reachable from the root
  int64 counted = 0;     // GetNumPersistableObjects
  std::string text;      // the first difference, or why the check failed
};

// The check: opens the store as the crash left it (replayed in memory, so
// the next child recovers the file itself), compares the graph with a model
// made up to the root's number, and counts.
Verdict Check(const std::string& path) {
  Register();
  Verdict v;
  PersistStore* store = nullptr;
  try {
    store = OpenPersistStore(path.c_str(), OM_OPEN_EXISTING_READ_ONLY, KillSettings(false));
  } catch (const IException& e) {
    v.kind = Verdict::kNoStore;
    v.text = Str(ExceptionText(e));
    return v;
  }
  if (store->GetNumPSpaces() == 0) {
    v.kind = Verdict::kNoSpace;
    return v;
  }
  PSpace* space = OpenPSpace(store, kSpaceName, OM_OPEN_EXISTING, nullptr);
  SetThreadPSpace(space);
  SetThreadCSpace(space->GetCSpace());
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    KNode* root = StoredGraph(*space).Root();
    if (root == nullptr) {
      v.text = "a listed space has no tree";
      return v;
    }
    v.committed = root->GetNumber();
    ModelGraph model;
    BuildTree(model);
    for (int64 n = 1; n <= v.committed; ++n) RunTransaction(model, n);
    try {
      v.text = CompareGraphs(model.Root(), root, v.reached);
    } catch (const IException& e) {
      v.text = "a reference does not bind: " + Str(ExceptionText(e));
    }
  }
  v.counted = store->GetNumPersistableObjects();
  space->Close();
  SetThreadPSpace(nullptr);
  SetThreadCSpace(nullptr);
  store->Close();
  v.kind = v.text.empty() ? Verdict::kChecked : Verdict::kFailed;
  return v;
}

bool WriteAll(int fd, const void* bytes, size_t n) {
  for (size_t done = 0; done < n;) {
    const ssize_t k = ::write(fd, static_cast<const char*>(bytes) + done, n - done);
    if (k <= 0) return false;
    done += static_cast<size_t>(k);
  }
  return true;
}

bool ReadAll(int fd, void* bytes, size_t n) {
  for (size_t done = 0; done < n;) {
    const ssize_t k = ::read(fd, static_cast<char*>(bytes) + done, n - done);
    if (k <= 0) return false;
    done += static_cast<size_t>(k);
  }
  return true;
}

// Runs the check in a child process of its own, so that this process never
// starts a thread and may fork at any time: a process forked while another
// of its threads allocates may inherit the allocator's locks held.
Verdict CheckInChild(const std::string& path) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    ::close(fds[0]);
    Verdict v;
    try {
      v = Check(path);
    } catch (const IException& e) {
      v.text = "the check raised: " + Str(ExceptionText(e));
    } catch (const std::exception& e) {
      v.text = std::string("the check raised: ") + e.what();
    }
    const uint32 size = static_cast<uint32>(v.text.size());
    const bool ok = WriteAll(fds[1], &v.kind, sizeof v.kind) && WriteAll(fds[1], &v.committed, sizeof v.committed) &&
                    WriteAll(fds[1], &v.reached, sizeof v.reached) && WriteAll(fds[1], &v.counted, sizeof v.counted) &&
                    WriteAll(fds[1], &size, sizeof size) && WriteAll(fds[1], v.text.data(), size);
    ::_exit(ok ? 0 : 1);
  }
  ::close(fds[1]);
  Verdict v;
  uint32 size = 0;
  const bool ok = ReadAll(fds[0], &v.kind, sizeof v.kind) && ReadAll(fds[0], &v.committed, sizeof v.committed) &&
                  ReadAll(fds[0], &v.reached, sizeof v.reached) && ReadAll(fds[0], &v.counted, sizeof v.counted) &&
                  ReadAll(fds[0], &size, sizeof size) && size < (1u << 20);
  if (ok) {
    v.text.resize(size);
    if (!ReadAll(fds[0], v.text.data(), size)) v.text = "a short verdict";
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    v.kind = Verdict::kFailed;
    v.text = "the check ended abnormally (status " + std::to_string(status) + ")";
  }
  return v;
}

int NumThreads() {
  int n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ovPersistStore-kill-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

constexpr const char* kTestName = "PSpaceKillTest.EveryReportedTransactionSurvivesSigkill";
constexpr const char* kFreshMark = "ORVO_PSPACE_KILL_TEST_FRESH";

// In a process that runs other tests too (and so may have threads), the test
// runs again alone in a fresh one.
bool RunInFreshProcess() {
  std::string filter = std::string("--gtest_filter=") + kTestName;
  std::string mark = std::string(kFreshMark) + "=1";
  char* argv[] = {const_cast<char*>("ovPersistStore_tests"), filter.data(), nullptr};
  std::vector<char*> envp;
  // Without the test runner's shard: the one test of the filter would fall
  // in another shard and nothing would run.
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "GTEST_SHARD_INDEX=", 18) != 0 && std::strncmp(*e, "GTEST_TOTAL_SHARDS=", 19) != 0 &&
        std::strncmp(*e, "GTEST_SHARD_STATUS_FILE=", 24) != 0) {
      envp.push_back(*e);
    }
  }
  envp.push_back(mark.data());
  envp.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::execve("/proc/self/exe", argv, envp.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(PSpaceKillTest, EveryReportedTransactionSurvivesSigkill) {
  if (NumThreads() > 1) {
    ASSERT_EQ(std::getenv(kFreshMark), nullptr) << "a fresh process has threads";
    EXPECT_TRUE(RunInFreshProcess()) << "the test failed in its own process (see its output above)";
    return;
  }
  const TempDir dir;
  const std::string path = dir.Path() + "/kill.lss";
  std::mt19937 rng(4242);

  int64 committed = -1;  // what the last check found
  int64 lastAcked = -1;
  int kills = 0;
  int checked = 0;
  for (; kills < kKills; ++kills) {
    // Now and then a kill while the child opens (or builds), else after up
    // to 20 reports.
    const KilledChild k = ForkAndKill(rng, 20, lastAcked, [&](int ackFd) { RunChild(path, ackFd); });
    ASSERT_TRUE(WIFSIGNALED(k.status)) << "the child ended by itself with status " << WEXITSTATUS(k.status);
    lastAcked = k.lastAcked;

    const Verdict v = CheckInChild(path);
    if (v.kind == Verdict::kNoStore || v.kind == Verdict::kNoSpace) {
      ASSERT_EQ(lastAcked, -1) << "kill " << kills << ": the tree was reported, yet " << v.text;
      continue;
    }
    ASSERT_EQ(v.kind, Verdict::kChecked) << "kill " << kills << ", transaction " << v.committed << ": " << v.text;
    ++checked;
    EXPECT_GE(v.committed, lastAcked) << "kill " << kills << ": a reported transaction is lost";
    EXPECT_LE(v.committed, lastAcked + 1) << "kill " << kills;
    EXPECT_GE(v.committed, committed) << "kill " << kills << ": a reopen lost committed transactions";
    EXPECT_EQ(v.counted, v.reached) << "kill " << kills << ": objects stored beside the graph";
    committed = v.committed;
    lastAcked = v.committed;
  }
  RecordProperty("kills", kills);
  RecordProperty("transactions", static_cast<int>(committed + 1));
  EXPECT_GT(checked, 0) << "the tree was never written";
  EXPECT_GT(committed, 0) << "no transaction after the tree was ever written";
}

}  // namespace
}  // namespace orvo::test
