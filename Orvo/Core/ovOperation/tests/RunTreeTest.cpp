#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "ovOperation/RunTree.h"

namespace orvo::runs {
namespace {

// A tree beside the plain vector of its nodes in list order: every place,
// search and walk of the tree is checked against sums over the vector.
struct ModelTree {
  RunTree tree;
  std::vector<RunNode*> nodes;
  std::shared_ptr<RunChangeLog> log = std::make_shared<RunChangeLog>();

  ModelTree() { tree.Watch(log); }
  ~ModelTree() {
    // Nodes a test unlinked and kept are its own.
    tree.Clear();
  }

  static RunNode* Make(int64 gap, int32 count) {
    auto* x = new RunNode;
    x->gap = gap;
    x->count = count;
    return x;
  }

  // The model's place of the i-th node.
  Located At(std::size_t i) const {
    int64 gaps = 0, before = 0;
    for (std::size_t k = 0; k < i; ++k) {
      gaps += nodes[k]->gap;
      before += nodes[k]->count;
    }
    return {nodes[i], gaps + nodes[i]->gap + before, before};
  }

  void Insert(std::size_t i, int64 gap, int32 count) {
    RunNode* x = Make(gap, count);
    tree.LinkBefore(i < nodes.size() ? nodes[i] : nullptr, x);
    nodes.insert(nodes.begin() + static_cast<std::ptrdiff_t>(i), x);
    ASSERT_TRUE(log->changed.count(x));
  }

  void Remove(std::size_t i) {
    RunNode* x = nodes[i];
    tree.Unlink(x);
    ASSERT_TRUE(log->unlinked.count(x));
    ASSERT_FALSE(log->changed.count(x));
    nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(i));
    delete x;
  }

  // The first node whose live sum or end passes t, as FindFirst finds it.
  void CheckSearches(int64 t) {
    for (const bool byEnd : {false, true}) {
      std::size_t want = 0;
      int64 gaps = 0, counts = 0;
      for (; want < nodes.size(); ++want) {
        gaps += nodes[want]->gap;
        counts += nodes[want]->count;
        if (byEnd ? gaps + counts > t : gaps > t) break;
      }
      const Located f = byEnd ? tree.FindFirst([t](int64, int64 end) { return end > t; })
                              : tree.FindFirst([t](int64 live, int64) { return live > t; });
      if (want == nodes.size()) {
        ASSERT_EQ(f.node, nullptr) << t;
        continue;
      }
      const Located m = At(want);
      ASSERT_EQ(f.node, m.node) << t << (byEnd ? " by end" : " by live");
      ASSERT_EQ(f.position, m.position) << t;
      ASSERT_EQ(f.countBefore, m.countBefore) << t;
    }
  }

  void CheckAll() {
    ASSERT_EQ(tree.Size(), static_cast<int32>(nodes.size()));
    ASSERT_EQ(tree.Empty(), nodes.empty());
    ASSERT_EQ(tree.First(), nodes.empty() ? nullptr : nodes.front());
    ASSERT_EQ(tree.Last(), nodes.empty() ? nullptr : nodes.back());
    int64 gaps = 0, counts = 0;
    PlacedWalk w = tree.Walk();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      RunNode* x = nodes[i];
      ASSERT_EQ(RunTree::Prev(x), i ? nodes[i - 1] : nullptr) << i;
      ASSERT_EQ(RunTree::Next(x), i + 1 < nodes.size() ? nodes[i + 1] : nullptr) << i;
      const Located l = tree.Locate(x);
      ASSERT_EQ(l.position, gaps + x->gap + counts) << i;
      ASSERT_EQ(l.countBefore, counts) << i;
      ASSERT_EQ(w.node, x) << i;
      ASSERT_EQ(w.position, l.position) << i;
      w.Advance();
      gaps += x->gap;
      counts += x->count;
    }
    ASSERT_EQ(w.node, nullptr);
    ASSERT_EQ(tree.TotalGap(), gaps);
    ASSERT_EQ(tree.TotalCount(), counts);
    std::vector<RunNode*> collected;
    tree.CollectNodes(collected);
    ASSERT_EQ(collected, nodes);
  }
};

// Random edits of a few shapes, checked against the model: growth to
// thousands of runs (leaves and inner nodes split at every level the size
// reaches), then shrinking to nothing (nodes taking from and joining their
// neighbours, the root giving way), as a whole in places: edits at the
// front, at the back, at random, and in runs of neighbours.
TEST(RunTreeTest, RandomEditsMatchAVectorModel) {
  enum Where { kRandom, kFront, kBack, kCluster };
  struct Case {
    Where where;
    int growTo;
    uint32 seed;
  };
  const Case cases[] = {{kRandom, 3000, 1}, {kFront, 2500, 2}, {kBack, 2500, 3}, {kCluster, 3000, 4}, {kRandom, 40, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "where " << c.where << ", seed " << c.seed);
    std::mt19937 rng(c.seed);
    ModelTree m;
    std::size_t cursor = 0;
    auto place = [&](std::size_t size) -> std::size_t {
      switch (c.where) {
        case kFront: return std::uniform_int_distribution<std::size_t>(0, std::min<std::size_t>(size, 2))(rng);
        case kBack: return size - std::min<std::size_t>(size, std::uniform_int_distribution<std::size_t>(0, 2)(rng));
        case kCluster:
          if (std::uniform_int_distribution<int>(0, 49)(rng) == 0) cursor = std::uniform_int_distribution<std::size_t>(0, size)(rng);
          cursor = std::min(cursor, size);
          return cursor;
        case kRandom: break;
      }
      return std::uniform_int_distribution<std::size_t>(0, size)(rng);
    };
    int step = 0;
    for (const bool grow : {true, false}) {
      while (grow ? m.nodes.size() < static_cast<std::size_t>(c.growTo) : !m.nodes.empty()) {
        ++step;
        const int op = std::uniform_int_distribution<int>(0, 9)(rng);
        const bool insert = m.nodes.empty() || (grow ? op < 7 : op < 3);
        if (insert) {
          ASSERT_NO_FATAL_FAILURE(m.Insert(place(m.nodes.size()), std::uniform_int_distribution<int64>(0, 3)(rng),
                                           std::uniform_int_distribution<int32>(1, 4)(rng)));
        } else if (op == 9 && grow) {
          RunNode* x = m.nodes[std::uniform_int_distribution<std::size_t>(0, m.nodes.size() - 1)(rng)];
          if (rng() % 2)
            m.tree.SetGap(x, std::uniform_int_distribution<int64>(0, 5)(rng));
          else
            m.tree.SetCount(x, std::uniform_int_distribution<int32>(1, 5)(rng));
          ASSERT_TRUE(m.log->changed.count(x));
        } else {
          const std::size_t at = std::min(place(m.nodes.size()), m.nodes.size() - 1);
          ASSERT_NO_FATAL_FAILURE(m.Remove(at));
        }
        const int64 end = m.tree.TotalEnd();
        ASSERT_NO_FATAL_FAILURE(m.CheckSearches(std::uniform_int_distribution<int64>(-1, end)(rng)));
        if (!m.nodes.empty()) {
          const std::size_t i = std::uniform_int_distribution<std::size_t>(0, m.nodes.size() - 1)(rng);
          const Located l = m.tree.Locate(m.nodes[i]);
          const Located want = m.At(i);
          ASSERT_EQ(l.position, want.position) << step;
          ASSERT_EQ(l.countBefore, want.countBefore) << step;
        }
        if (step % 211 == 0) {
          ASSERT_NO_FATAL_FAILURE(m.CheckAll()) << step;
        }
      }
      ASSERT_NO_FATAL_FAILURE(m.CheckAll());
    }
  }
}

// Trees built whole, of sizes about the width of a leaf and of a level of
// leaves, then edited and emptied; Release leaves the nodes to the caller
// and Swap trades whole trees.
TEST(RunTreeTest, RebuiltTreesEditAndEmpty) {
  for (const int size : {0, 1, 23, 24, 25, 33, 600, 20000}) {
    SCOPED_TRACE(size);
    ModelTree m;
    for (int i = 0; i < size; ++i) m.nodes.push_back(ModelTree::Make(i % 3, 1 + i % 4));
    m.tree.Rebuild(m.nodes);
    ASSERT_TRUE(m.log->whole);
    ASSERT_NO_FATAL_FAILURE(m.CheckAll());
    // Into a second tree and back.
    RunTree other;
    other.Swap(m.tree);
    ASSERT_TRUE(m.tree.Empty());
    ASSERT_EQ(other.Size(), size);
    m.tree = std::move(other);
    ASSERT_NO_FATAL_FAILURE(m.CheckAll());
    if (size == 0) continue;
    // Nodes linked amid the built leaves, then every other node gone from
    // the front half and the back half taken out in one.
    for (int i = 0; i < 50; ++i) ASSERT_NO_FATAL_FAILURE(m.Insert(static_cast<std::size_t>(i * 37) % m.nodes.size(), 1, 1));
    for (std::size_t i = 0; i < m.nodes.size() / 2; ++i) ASSERT_NO_FATAL_FAILURE(m.Remove(i));
    ASSERT_NO_FATAL_FAILURE(m.CheckAll());
    std::vector<RunNode*> kept(m.nodes.begin() + static_cast<std::ptrdiff_t>(m.nodes.size() / 2), m.nodes.end());
    while (m.nodes.size() > kept.size()) ASSERT_NO_FATAL_FAILURE(m.Remove(0));
    ASSERT_NO_FATAL_FAILURE(m.CheckAll());
    m.tree.Release();
    ASSERT_TRUE(m.tree.Empty());
    ASSERT_EQ(m.tree.TotalEnd(), 0);
    // The released nodes, linked again one by one at the end.
    for (RunNode* x : kept) m.tree.LinkBefore(nullptr, x);
    ASSERT_NO_FATAL_FAILURE(m.CheckAll());
  }
}

}  // namespace
}  // namespace orvo::runs
