#include "ovOperation/VectorCutCursor.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "ovUtils/Archive.h"

namespace orvo {

namespace {

uint64 CompactSize(int64 v) { return static_cast<uint64>(CompactUInt32Size(static_cast<uint32>(v))); }

// Past every GSN.
constexpr int64 kAllGsns = int64{std::numeric_limits<GSN>::max()} + 1;

}  // namespace

VectorCutCursor::VectorCutCursor(const VectorInsertionsAndDeletions& history, const VectorTime& known,
                                 int32 elementSize) {
  // What the estimate counts a run (EstimateVectorSection): a site's slot
  // in the cache takes a byte, positions at most the end.
  const uint64 position = CompactSize(std::max(history.insertions.End(), history.deletions.End()));
  const uint64 size = static_cast<uint64>(elementSize);
  // The lacked nodes and deletion runs of each site as the walks find them,
  // with what the estimate needs of them, to be put in GSN order.
  struct Found {
    GSN gsn = 0;
    uint32 index = 0;  // in nodes_ or deletions_
    int32 runs = 1;    // > 1: a unit node's
    uint64 bytes = 0;  // the estimate's, a run
    bool operator<(const Found& o) const { return gsn != o.gsn ? gsn < o.gsn : index < o.index; }
  };
  std::vector<std::vector<Found>> insertions, deletions;  // by site, as sites_
  const auto siteOf = [&](int32 site) -> std::size_t {
    for (std::size_t k = 0; k < sites_.size(); ++k)
      if (sites_[k].site == site) return k;
    sites_.emplace_back().site = site;
    insertions.emplace_back();
    deletions.emplace_back();
    return sites_.size() - 1;
  };
  nodes_.reserve(static_cast<std::size_t>(history.insertions.NodeCount()));
  for (auto it = history.insertions.Stretches(); !it.Done(); it.Next()) {
    const Node node{*it, it.Unit()};
    const InsertionRunValue& x = node.first;
    const int64 runs = node.Runs(), elements = node.unit ? 1 : x.count;
    if (int64{x.gsn} + runs <= known.Get(x.site)) continue;
    const uint64 bytes = 1 + CompactSize(int64{x.gsn} + runs) + position + CompactSize(elements) +
                         CompactSize(int64{x.seq} + runs) + static_cast<uint64>(elements) * size;
    insertions[siteOf(x.site)].push_back(
        {x.gsn, static_cast<uint32>(nodes_.size()), node.unit ? x.count : 1, bytes});
    nodes_.push_back(node);
  }
  deletions_.reserve(static_cast<std::size_t>(history.deletions.RunCount()));
  coveredBelow_.reserve(static_cast<std::size_t>(history.deletions.RunCount()) + 1);
  int64 covered = 0;
  for (auto it = history.deletions.Walk(); !it.Done(); it.Next()) {
    const DeletionRunValue x = *it;
    coveredBelow_.push_back(covered);
    covered += x.count;
    if (x.gsn >= known.Get(x.site)) {
      deletions[siteOf(x.site)].push_back({x.gsn, static_cast<uint32>(deletions_.size()), 1,
                                           1 + CompactSize(x.gsn) + position + CompactSize(x.count)});
    }
    deletions_.push_back(x);
  }
  coveredBelow_.push_back(covered);

  std::vector<Found> stretches;
  for (std::size_t k = 0; k < sites_.size(); ++k) {
    Site& s = sites_[k];
    // Each site's nodes and deletion runs by GSN, then list order.
    for (std::vector<Found>* found : {&insertions[k], &deletions[k]})
      if (!std::is_sorted(found->begin(), found->end())) std::sort(found->begin(), found->end());
    s.insertions.reserve(insertions[k].size());
    for (const Found& f : insertions[k]) s.insertions.push_back(f.index);
    s.deletions.reserve(deletions[k].size());
    for (const Found& f : deletions[k]) s.deletions.push_back(f.index);
    // The estimate's sums: runs of one GSN (nodes that are no unit,
    // deletion runs) by GSN, merged from both lists; unit nodes by their
    // first GSN and by their end (sorted again only when their stretches
    // of GSNs overlap).
    s.singleBytes.assign(1, 0);
    const auto single = [&](const Found& f) {
      s.singleGsn.push_back(f.gsn);
      s.singleBytes.push_back(s.singleBytes.back() + f.bytes);
    };
    stretches.clear();
    std::size_t d = 0;
    for (const Found& f : insertions[k]) {
      if (f.runs > 1) {
        stretches.push_back(f);
        continue;
      }
      for (; d < deletions[k].size() && deletions[k][d].gsn < f.gsn; ++d) single(deletions[k][d]);
      single(f);
    }
    for (; d < deletions[k].size(); ++d) single(deletions[k][d]);
    const auto sums = [&](auto key, std::vector<int64>& at, std::vector<uint64>& bytes,
                          std::vector<unsigned __int128>& sum) {
      const auto less = [&](const Found& a, const Found& b) { return key(a) < key(b); };
      if (!std::is_sorted(stretches.begin(), stretches.end(), less))
        std::sort(stretches.begin(), stretches.end(), less);
      at.reserve(stretches.size());
      bytes.reserve(stretches.size() + 1);
      sum.reserve(stretches.size() + 1);
      bytes.assign(1, 0);
      sum.assign(1, 0);
      for (const Found& f : stretches) {
        at.push_back(key(f));
        bytes.push_back(bytes.back() + f.bytes);
        sum.push_back(sum.back() + static_cast<unsigned __int128>(f.bytes) * static_cast<uint64>(key(f)));
      }
    };
    sums([](const Found& f) { return int64{f.gsn}; }, s.stretchStart, s.startBytes, s.startSum);
    sums([](const Found& f) { return int64{f.gsn} + f.runs; }, s.stretchEnd, s.endBytes, s.endSum);
  }

  // Every node lacks all its elements, then the cursor moves on to known.
  const std::size_t n = nodes_.size();
  left_.resize(n);
  tree_.assign(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) left_[i] = nodes_[i].first.count;
  for (std::size_t i = 1; i <= n; ++i) {  // the tree built in one pass
    tree_[i] += left_[i - 1];
    const std::size_t up = i + (i & (~i + 1));
    if (up <= n) tree_[up] += tree_[i];
  }
  MoveTo(known);
}

void VectorCutCursor::SetLeft(std::size_t node, int64 left) {
  const int64 change = left - left_[node];
  if (change == 0) return;
  left_[node] = left;
  for (std::size_t k = node + 1; k < tree_.size(); k += k & (~k + 1)) tree_[k] += change;
}

int64 VectorCutCursor::LeftBelow(std::size_t node) const {
  int64 sum = 0;
  for (std::size_t k = node; k > 0; k -= k & (~k + 1)) sum += tree_[k];
  return sum;
}

void VectorCutCursor::MoveTo(const VectorTime& known) {
  // A node's elements the peer lacks: a unit node's from its run at known
  // on, another node's all or none.
  const auto lacked = [](const Node& node, int64 k) -> int64 {
    const InsertionRunValue& x = node.first;
    if (!node.unit) return x.gsn >= k ? x.count : 0;
    return std::clamp<int64>(int64{x.gsn} + x.count - k, 0, x.count);
  };
  for (Site& s : sites_) {
    const int64 k = known.Get(s.site);
    std::erase_if(s.partial, [&](std::size_t i) {
      SetLeft(i, lacked(nodes_[i], k));
      return left_[i] == 0;
    });
    for (; s.nextInsertion < s.insertions.size(); ++s.nextInsertion) {
      const std::size_t i = s.insertions[s.nextInsertion];
      if (nodes_[i].first.gsn >= k) break;
      SetLeft(i, lacked(nodes_[i], k));
      if (left_[i] > 0) s.partial.push_back(i);
    }
    while (s.nextDeletion < s.deletions.size() && deletions_[s.deletions[s.nextDeletion]].gsn < k) ++s.nextDeletion;
  }
  time_ = known;
}

bool VectorCutCursor::Serves(const VectorTime& known, const VectorTime* upto, const VectorTime& current) const {
  for (const Site& s : sites_)
    if (known.Get(s.site) < time_.Get(s.site)) return false;
  if (upto == nullptr) return true;
  for (const auto& [site, gsn] : current.Entries())
    if (upto->Get(site) < std::min(known.Get(site), gsn)) return false;
  return true;
}

void VectorCutCursor::Record(const VectorTime& known, const VectorTime& upto,
                             std::vector<InsertionRunValue>& insertions, std::vector<DeletionRunValue>& deletions,
                             std::vector<ValueStretch>& stretches) {
  MoveTo(known);
  insertions.clear();
  deletions.clear();
  stretches.clear();
  // The nodes with runs in [known, upto), each with its runs sent (by
  // index in the node), in list order.
  struct Sent {
    std::size_t node;
    int64 from, to;
  };
  std::vector<Sent> sent;
  std::vector<std::size_t> sentDeletions;
  for (const Site& s : sites_) {
    const int64 k = known.Get(s.site), u = upto.Get(s.site);
    if (u <= k) continue;
    for (const std::size_t i : s.partial) {
      const InsertionRunValue& x = nodes_[i].first;
      const int64 from = k - x.gsn, to = std::min<int64>(u - x.gsn, x.count);
      if (from < to) sent.push_back({i, from, to});
    }
    for (std::size_t next = s.nextInsertion; next < s.insertions.size(); ++next) {
      const std::size_t i = s.insertions[next];
      const Node& node = nodes_[i];
      if (node.first.gsn >= u) break;
      sent.push_back({i, 0, std::min<int64>(u - node.first.gsn, node.Runs())});
    }
    for (std::size_t next = s.nextDeletion; next < s.deletions.size(); ++next) {
      const std::size_t i = s.deletions[next];
      if (deletions_[i].gsn >= u) break;
      sentDeletions.push_back(i);
    }
  }
  std::sort(sent.begin(), sent.end(), [](const Sent& a, const Sent& b) { return a.node < b.node; });
  std::sort(sentDeletions.begin(), sentDeletions.end());

  // The runs at the cut: each moves back by the elements beyond the cut
  // before it, which the peer lacks and this record does not send.
  std::vector<int64> sentBelow{0};  // [i]: elements of sent[0, i)
  sentBelow.reserve(sent.size() + 1);
  for (const Sent& e : sent) {
    const Node& node = nodes_[e.node];
    const InsertionRunValue& x = node.first;
    const int64 beyond = LeftBelow(e.node) - sentBelow.back();
    if (!node.unit) {
      insertions.push_back({x.site, x.gsn, static_cast<int32>(x.position - beyond), x.count, x.seq});
      sentBelow.push_back(sentBelow.back() + x.count);
      continue;
    }
    for (int64 r = e.from; r < e.to; ++r) {
      insertions.push_back({x.site, static_cast<GSN>(x.gsn + r), static_cast<int32>(x.position + r - beyond), 1,
                            static_cast<int32>(x.seq + r)});
    }
    sentBelow.push_back(sentBelow.back() + (e.to - e.from));
  }
  // A deletion run moves back by the elements beyond the cut of the nodes
  // whose part beyond it starts before the run. (No run beyond the cut
  // starts inside a deletion run below it.)
  for (const std::size_t i : sentDeletions) {
    DeletionRunValue d = deletions_[i];
    const int64 p = d.position;
    const std::size_t first = static_cast<std::size_t>(
        std::partition_point(nodes_.begin(), nodes_.end(), [p](const Node& n) { return n.first.position < p; }) -
        nodes_.begin());
    const std::size_t sentFirst = static_cast<std::size_t>(
        std::partition_point(sent.begin(), sent.end(), [first](const Sent& e) { return e.node < first; }) -
        sent.begin());
    int64 beyond = LeftBelow(first) - sentBelow[sentFirst];
    if (first > 0) {
      // The node before may reach past p, its part beyond the cut starting
      // at or after it.
      const Node& node = nodes_[first - 1];
      const InsertionRunValue& x = node.first;
      const int64 u = upto.Get(x.site);
      const int64 below = node.unit ? std::clamp<int64>(u - x.gsn, 0, x.count) : (x.gsn >= u ? 0 : x.count);
      if (below < x.count && x.position + below >= p) beyond -= x.count - below;
    }
    d.position = static_cast<int32>(p - beyond);
    deletions.push_back(d);
  }

  // The values: each element of the runs sent, as the deletion runs now
  // cover it: live (its value), erased by an operation beyond the cut (a
  // placeholder: that deletion follows later), erased below it (nothing).
  std::size_t d = 0;
  for (const Sent& e : sent) {
    const Node& node = nodes_[e.node];
    int64 p = node.first.position, end = node.first.End();
    if (node.unit) {
      end = p + e.to;
      p += e.from;
    }
    d = static_cast<std::size_t>(std::partition_point(deletions_.begin() + static_cast<std::ptrdiff_t>(d),
                                                      deletions_.end(),
                                                      [p](const DeletionRunValue& r) { return r.End() <= p; }) -
                                 deletions_.begin());
    while (p < end) {
      while (d < deletions_.size() && deletions_[d].End() <= p) ++d;
      if (d < deletions_.size() && deletions_[d].position <= p) {
        const DeletionRunValue& r = deletions_[d];
        const int64 to = std::min(end, r.End());
        if (r.gsn >= upto.Get(r.site)) stretches.push_back({true, 0, static_cast<int32>(to - p)});
        p = to;
        continue;
      }
      const int64 to = std::min(end, d < deletions_.size() ? int64{deletions_[d].position} : end);
      stretches.push_back({false, static_cast<int32>(p - coveredBelow_[d]), static_cast<int32>(to - p)});
      p = to;
    }
  }
}

uint64 VectorCutCursor::EstimateBelow(const Site& s, int64 x) {
  const auto below = [x](const std::vector<int64>& at) {
    return static_cast<std::size_t>(std::lower_bound(at.begin(), at.end(), x) - at.begin());
  };
  const std::size_t singles = below(s.singleGsn), started = below(s.stretchStart), ended = below(s.stretchEnd);
  // A stretch of runs from g to e counts its runs below x: x - g when it
  // starts below x, less x - e when it also ends below x.
  const unsigned __int128 ux = static_cast<uint64>(x);
  const unsigned __int128 stretches =
      (ux * s.startBytes[started] - s.startSum[started]) - (ux * s.endBytes[ended] - s.endSum[ended]);
  return s.singleBytes[singles] + static_cast<uint64>(stretches);
}

void VectorCutCursor::Estimate(const VectorTime& known, std::span<const VectorTime> ends,
                               std::vector<uint64>& perEnd) const {
  for (const Site& s : sites_) {
    const int64 k = known.Get(s.site);
    uint64 before = EstimateBelow(s, k);
    for (std::size_t e = 0; e <= ends.size(); ++e) {
      const uint64 upto = EstimateBelow(s, e < ends.size() ? std::max<int64>(ends[e].Get(s.site), k) : kAllGsns);
      perEnd[e] += upto - before;
      before = upto;
    }
  }
}

void VectorCutCursors::KeepFor(const VectorTime& current, const VectorTime& peer) {
  if (current == current_ && peer == peer_) return;
  cursors_.clear();
  current_ = current;
  peer_ = peer;
}

VectorCutCursor* VectorCutCursors::For(const FieldId& field, const VectorInsertionsAndDeletions& history,
                                       const VectorTime& known, const VectorTime* upto, int32 elementSize) {
  auto it = cursors_.find(field);
  if (it == cursors_.end()) {
    if (int64{history.insertions.NodeCount()} + history.deletions.RunCount() < from_) return nullptr;
    it = cursors_.emplace(field, std::make_unique<VectorCutCursor>(history, known, elementSize)).first;
  }
  return it->second->Serves(known, upto, current_) ? it->second.get() : nullptr;
}

}  // namespace orvo
