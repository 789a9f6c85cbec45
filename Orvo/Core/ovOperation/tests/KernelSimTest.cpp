#include <gtest/gtest.h>

#include <map>
#include <random>

#include "KernelSim.h"

namespace orvo {
namespace {

using sim::Link;
using sim::Message;
using sim::Site;

SiteId SiteIdFrom(std::mt19937& rng) {
  SiteId id;
  for (int i = 0; i < 16; ++i) reinterpret_cast<octet*>(&id)[i] = static_cast<octet>(rng());
  return id;
}

struct Network {
  std::vector<std::unique_ptr<Site>> sites;
  struct Edge {
    Site* from;
    Link* link;
  };
  std::vector<Edge> edges;

  void Connect(int a, int b) {
    edges.push_back({sites[a].get(), &sites[a]->ConnectTo(*sites[b])});
    edges.push_back({sites[b].get(), &sites[b]->ConnectTo(*sites[a])});
  }
  // Lets the edge's writer write once (queued).
  bool Write(const Edge& e) {
    Message m;
    if (!e.from->Write(*e.link, m)) return false;
    e.link->queue.push_back(std::move(m));
    return true;
  }
  bool Deliver(const Edge& e) {
    if (e.link->queue.empty()) return false;
    Message m = std::move(e.link->queue.front());
    e.link->queue.pop_front();
    e.link->peer->Read(*e.from, *e.link, m);
    return true;
  }
  void Quiesce() {
    for (bool busy = true; busy;) {
      busy = false;
      for (const Edge& e : edges) busy |= Write(e);
      for (const Edge& e : edges)
        while (Deliver(e)) busy = true;
    }
  }
};

// What every inserted element was: the insertion it belongs to, its index
// in it, and whether it was erased somewhere.
struct Insertion {
  SiteId site;
  GSN gsn;
  FullVectorTime knew;  // the inserting site's time, this insertion included
  int32 count;
};

TEST(KernelSimulator, ConvergesOverSeededInterleavings) {
  for (uint32 seed = 1; seed <= 100; ++seed) {
    std::mt19937 rng(seed);
    Network net;
    const int n = 3 + static_cast<int>(seed % 3);
    for (int i = 0; i < n; ++i) net.sites.push_back(std::make_unique<Site>(SiteIdFrom(rng), 4));
    const int topology = static_cast<int>(seed / 3 % 3);
    for (int i = 1; i < n; ++i) {
      if (topology == 0) net.Connect(0, i);  // star
      if (topology == 1) net.Connect(i - 1, i);  // line
      if (topology == 2)
        for (int j = 0; j < i; ++j) net.Connect(j, i);  // mesh
    }

    std::vector<Insertion> insertions;
    std::map<int32, std::pair<int32, int32>> element;  // id -> insertion, index
    std::vector<bool> erased;                           // by id
    int32 nextId = 0;
    for (int step = 0; step < 400; ++step) {
      const int action = std::uniform_int_distribution<int>(0, 9)(rng);
      if (action < 4) {  // a local edit
        Site& s = *net.sites[std::uniform_int_distribution<int>(0, n - 1)(rng)];
        const int32 count = s.ElementCount();
        if (count == 0 || std::uniform_int_distribution<int>(0, 2)(rng) != 0) {
          const int32 k = std::uniform_int_distribution<int32>(1, 3)(rng);
          std::vector<int32> ids;
          for (int32 j = 0; j < k; ++j) {
            element[nextId] = {static_cast<int32>(insertions.size()), j};
            erased.push_back(false);
            ids.push_back(nextId++);
          }
          s.Insert(std::uniform_int_distribution<int32>(0, count)(rng), ids.data(), k);
          insertions.push_back({s.Id(), 0, s.FullTime(), k});
          insertions.back().gsn = insertions.back().knew.Get(s.Id()) - 1;
        } else {
          const int32 p = std::uniform_int_distribution<int32>(0, count - 1)(rng);
          const int32 k = std::uniform_int_distribution<int32>(1, std::min(2, count - p))(rng);
          for (int32 j = 0; j < k; ++j) erased[static_cast<const int32*>(s.Vector().Data())[p + j]] = true;
          s.Erase(p, k);
        }
      } else if (action < 7) {
        net.Write(net.edges[std::uniform_int_distribution<std::size_t>(0, net.edges.size() - 1)(rng)]);
      } else {
        net.Deliver(net.edges[std::uniform_int_distribution<std::size_t>(0, net.edges.size() - 1)(rng)]);
      }
    }
    net.Quiesce();

    SCOPED_TRACE(seed);
    Site& first = *net.sites[0];
    std::vector<int32> result(static_cast<const int32*>(net.sites[0]->Vector().Data()),
                              static_cast<const int32*>(net.sites[0]->Vector().Data()) + first.ElementCount());
    for (auto& s : net.sites) {
      ASSERT_EQ(s->ElementCount(), first.ElementCount());
      ASSERT_EQ(0, std::memcmp(s->Vector().Data(), net.sites[0]->Vector().Data(), static_cast<std::size_t>(s->Vector().SizeBytes())));
      ASSERT_EQ(s->FullTime(), net.sites[0]->FullTime());
    }
    // Every inserted, never-erased element appears once; erased ones never.
    std::vector<int> seen(erased.size(), 0);
    for (int32 id : result) ++seen[static_cast<std::size_t>(id)];
    for (std::size_t id = 0; id < erased.size(); ++id) ASSERT_EQ(seen[id], erased[id] ? 0 : 1) << id;
    // One insertion's elements stay in order, and only elements inserted by
    // operations that knew it come between them.
    std::map<int32, int32> lastIndex;  // insertion -> index of its last element seen
    std::map<int32, std::size_t> firstPos;
    for (std::size_t i = 0; i < result.size(); ++i) {
      const auto [ins, idx] = element[result[i]];
      auto it = lastIndex.find(ins);
      if (it != lastIndex.end()) {
        ASSERT_LT(it->second, idx);
      }
      lastIndex[ins] = idx;
      firstPos.emplace(ins, i);
    }
    for (std::size_t i = 0; i < result.size(); ++i) {
      const int32 z = element[result[i]].first;
      for (const auto& [x, from] : firstPos) {
        if (x == z || from > i) continue;
        // x began before i; if x also continues after i, z must know x.
        bool after = false;
        for (std::size_t k = i + 1; k < result.size() && !after; ++k) after = element[result[k]].first == x;
        if (after) {
          ASSERT_GT(insertions[z].knew.Get(insertions[x].site), insertions[x].gsn)
              << "insertion " << z << " landed inside concurrent insertion " << x;
        }
      }
    }
  }
}

TEST(KernelSimulator, ConcurrentInsertsAtOnePlaceOrderBySiteId) {
  SiteId small{}, big{};
  reinterpret_cast<octet*>(&small)[7] = 0x10;
  reinterpret_cast<octet*>(&big)[7] = 0x20;
  for (bool smallFirst : {true, false}) {
    Site a(smallFirst ? small : big, 1), b(smallFirst ? big : small, 1);
    Link& ab = a.ConnectTo(b);
    Link& ba = b.ConnectTo(a);
    a.Insert(0, "xy", 2);
    Message m;
    ASSERT_TRUE(a.Write(ab, m));
    b.Read(a, ab, m);
    a.Insert(1, "AAA", 3);  // both at live position 1
    b.Insert(1, "BB", 2);
    Message ma, mb;
    ASSERT_TRUE(a.Write(ab, ma));
    ASSERT_TRUE(b.Write(ba, mb));
    b.Read(a, ab, ma);
    a.Read(b, ba, mb);
    const std::string expect = smallFirst ? "xAAABBy" : "xBBAAAy";
    for (Site* s : {&a, &b})
      EXPECT_EQ(std::string(static_cast<const char*>(s->Vector().Data()), 7), expect) << smallFirst;
  }
}

TEST(KernelSimulator, ADeletionMadeAtTwoSitesErasesOnce) {
  SiteId ia{}, ib{};
  reinterpret_cast<octet*>(&ia)[0] = 1;
  reinterpret_cast<octet*>(&ib)[0] = 2;
  Site a(ia, 1), b(ib, 1);
  Link& ab = a.ConnectTo(b);
  Link& ba = b.ConnectTo(a);
  a.Insert(0, "abcdef", 6);
  Message m;
  ASSERT_TRUE(a.Write(ab, m));
  b.Read(a, ab, m);
  a.Erase(1, 3);  // "aef"
  b.Erase(2, 3);  // "abf"
  Message ma, mb;
  ASSERT_TRUE(a.Write(ab, ma));
  ASSERT_TRUE(b.Write(ba, mb));
  b.Read(a, ab, ma);
  a.Read(b, ba, mb);
  for (Site* s : {&a, &b}) {
    ASSERT_EQ(s->ElementCount(), 2);
    EXPECT_EQ(std::string(static_cast<const char*>(s->Vector().Data()), 2), "af");
  }
  // a now holds b's operation, which b need not be sent back: a message of
  // vector time only, then none.
  ASSERT_TRUE(a.Write(ab, ma));
  EXPECT_FALSE(ma.hasRecord);
  EXPECT_FALSE(a.Write(ab, ma));
}

}  // namespace
}  // namespace orvo
