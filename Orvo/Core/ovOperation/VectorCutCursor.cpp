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

void VectorCutCursor::GroupBySiteAndGsn(std::vector<uint64>& found, std::vector<uint32>& slots,
                                         std::span<const std::size_t> perSlot, std::vector<uint64>& scratch) {
  // Each entry is its GSN above 32 bits of its index, found in list order.
  // First the sites apart (a stable scatter by slot: when there are
  // several), then each site's by GSN: a stable radix sort in passes of 11
  // bits over the bits the spread of its GSNs holds, a pass skipped when
  // all share its digit. Linear in the runs, where a sort by comparison
  // took much of the time a cursor over millions of them cost.
  scratch.resize(found.size());
  if (!slots.empty()) {
    std::vector<std::size_t> at(perSlot.size());
    for (std::size_t k = 1; k < at.size(); ++k) at[k] = at[k - 1] + perSlot[k - 1];
    for (std::size_t i = 0; i < found.size(); ++i) scratch[at[slots[i]]++] = found[i];
    found.swap(scratch);
    std::vector<uint32>().swap(slots);
  }
  constexpr int kBits = 11;
  constexpr uint64 kMask = (uint64{1} << kBits) - 1;
  std::vector<std::size_t> counts(std::size_t{1} << kBits);
  std::size_t begin = 0;
  for (const std::size_t n : perSlot) {
    const std::span<uint64> site(found.data() + begin, n), other(scratch.data() + begin, n);
    begin += n;
    if (std::is_sorted(site.begin(), site.end())) continue;
    uint64 lowest = site[0] >> 32, highest = lowest;
    for (const uint64 f : site) {
      lowest = std::min(lowest, f >> 32);
      highest = std::max(highest, f >> 32);
    }
    const auto digit = [&](uint64 f, int shift) { return (((f >> 32) - lowest) >> shift) & kMask; };
    bool inOther = false;
    for (int shift = 0; ((highest - lowest) >> shift) != 0; shift += kBits) {
      const std::span<uint64> from = inOther ? other : site, to = inOther ? site : other;
      std::fill(counts.begin(), counts.end(), 0);
      for (const uint64 f : from) ++counts[digit(f, shift)];
      if (counts[digit(from[0], shift)] == n) continue;
      std::size_t at = 0;
      for (std::size_t& c : counts) at += std::exchange(c, at);
      for (const uint64 f : from) to[counts[digit(f, shift)]++] = f;
      inOther = !inOther;
    }
    if (inOther) std::copy(other.begin(), other.end(), site.begin());
  }
}

VectorCutCursor::VectorCutCursor(const VectorInsertionsAndDeletions& history, const VectorTime& known,
                                 int32 elementSize) {
  // What the estimate counts a run (EstimateVectorSection): a site's slot
  // in the cache takes a byte, positions at most the end.
  const uint64 position = CompactSize(std::max(history.insertions.End(), history.deletions.End()));
  const uint64 size = static_cast<uint64>(elementSize);
  const auto nodeBytes = [&](const Node& node) {
    const InsertionRunValue& x = node.first;
    const int64 runs = node.Runs(), elements = node.unit ? 1 : x.count;
    return 1 + CompactSize(int64{x.gsn} + runs) + position + CompactSize(elements) + CompactSize(int64{x.seq} + runs) +
           static_cast<uint64>(elements) * size;
  };
  const auto deletionBytes = [&](const DeletionRunValue& x) {
    return 1 + CompactSize(x.gsn) + position + CompactSize(x.count);
  };
  // The lacked nodes and deletion runs as the walks find them, in list
  // order (GSN and index), with their sites' slots in sites_ once there is
  // more than one site; then by site in sites_'s order, each by GSN, then
  // list order.
  struct Lacked {
    std::vector<uint64> found;
    std::vector<uint32> slots;
    std::vector<std::size_t> perSlot;
  };
  Lacked lacked[2];  // insertions, deletions
  int32 lastSite = 0;
  uint32 lastSlot = 0;
  const auto note = [&](Lacked& l, int32 site, GSN gsn, std::size_t index, int64 reach) {
    if (sites_.empty() || site != lastSite) {
      std::size_t k = 0;
      while (k < sites_.size() && sites_[k].site != site) ++k;
      if (k == sites_.size()) {
        sites_.emplace_back().site = site;
        for (Lacked& m : lacked) {
          // (Slots are kept from the second site on.)
          if (k == 1) m.slots.assign(m.found.size(), 0);
          m.perSlot.push_back(0);
        }
      }
      lastSite = site;
      lastSlot = static_cast<uint32>(k);
    }
    l.found.push_back(uint64{static_cast<uint32>(gsn)} << 32 | index);
    if (sites_.size() > 1) l.slots.push_back(lastSlot);
    ++l.perSlot[lastSlot];
    sites_[lastSlot].reach = std::max(sites_[lastSlot].reach, reach);
  };
  nodes_.reserve(static_cast<std::size_t>(history.insertions.NodeCount()));
  lacked[0].found.reserve(static_cast<std::size_t>(history.insertions.NodeCount()));
  for (auto it = history.insertions.Stretches(); !it.Done(); it.Next()) {
    const Node node{*it, it.Unit()};
    const InsertionRunValue& x = node.first;
    if (int64{x.gsn} + node.Runs() <= known.Get(x.site)) continue;
    note(lacked[0], x.site, x.gsn, nodes_.size(), int64{x.gsn} + node.Runs());
    nodes_.push_back(node);
  }
  deletions_.reserve(static_cast<std::size_t>(history.deletions.RunCount()));
  coveredBelow_.reserve(static_cast<std::size_t>(history.deletions.RunCount()) + 1);
  int64 covered = 0;
  for (auto it = history.deletions.Walk(); !it.Done(); it.Next()) {
    const DeletionRunValue x = *it;
    coveredBelow_.push_back(covered);
    covered += x.count;
    if (x.gsn >= known.Get(x.site)) note(lacked[1], x.site, x.gsn, deletions_.size(), int64{x.gsn} + 1);
    deletions_.push_back(x);
  }
  coveredBelow_.push_back(covered);
  {
    std::vector<uint64> scratch;
    for (Lacked& l : lacked) GroupBySiteAndGsn(l.found, l.slots, l.perSlot, scratch);
  }

  // A unit node's stretch of GSNs, for the estimate's sums.
  struct Stretch {
    GSN gsn = 0;
    int32 runs = 0;
    uint64 bytes = 0;
  };
  std::vector<Stretch> stretches;
  const uint64* ins = lacked[0].found.data();
  const uint64* del = lacked[1].found.data();
  const auto index = [](uint64 f) { return static_cast<uint32>(f); };
  const auto gsnOf = [](uint64 f) { return static_cast<GSN>(f >> 32); };
  for (std::size_t k = 0; k < sites_.size(); ++k) {
    Site& s = sites_[k];
    const std::size_t insertions = lacked[0].perSlot[k], deletions = lacked[1].perSlot[k];
    s.insertions.resize(insertions);
    for (std::size_t i = 0; i < insertions; ++i) s.insertions[i] = index(ins[i]);
    s.deletions.resize(deletions);
    for (std::size_t i = 0; i < deletions; ++i) s.deletions[i] = index(del[i]);
    // The estimate's sums: runs of one GSN (nodes that are no unit,
    // deletion runs) by GSN, merged from both lists; unit nodes by their
    // first GSN and by their end (sorted again only when their stretches
    // of GSNs overlap). (What is reserved and not filled is never touched.)
    s.singleGsn.reserve(insertions + deletions);
    s.singleBytes.reserve(insertions + deletions + 1);
    s.singleBytes.assign(1, 0);
    stretches.clear();
    stretches.reserve(insertions);
    // (The nodes and deletion runs in GSN order lie all over the list: the
    // next ones are fetched ahead.)
    constexpr std::size_t kAhead = 16;
    std::size_t d = 0;
    const auto deletionsBelow = [&](int64 gsn) {
      for (; d < deletions && gsnOf(del[d]) < gsn; ++d) {
        if (d + kAhead < deletions) __builtin_prefetch(&deletions_[s.deletions[d + kAhead]]);
        s.singleGsn.push_back(gsnOf(del[d]));
        s.singleBytes.push_back(s.singleBytes.back() + deletionBytes(deletions_[s.deletions[d]]));
      }
    };
    for (std::size_t i = 0; i < insertions; ++i) {
      if (i + kAhead < insertions) __builtin_prefetch(&nodes_[s.insertions[i + kAhead]]);
      const Node& node = nodes_[s.insertions[i]];
      if (node.unit) {
        stretches.push_back({node.first.gsn, node.first.count, nodeBytes(node)});
        continue;
      }
      deletionsBelow(node.first.gsn);
      s.singleGsn.push_back(node.first.gsn);
      s.singleBytes.push_back(s.singleBytes.back() + nodeBytes(node));
    }
    deletionsBelow(kAllGsns);
    ins += insertions;
    del += deletions;
    const auto sums = [&](auto key, std::vector<int64>& at, std::vector<uint64>& bytes,
                          std::vector<unsigned __int128>& sum) {
      const auto less = [&](const Stretch& a, const Stretch& b) { return key(a) < key(b); };
      if (!std::is_sorted(stretches.begin(), stretches.end(), less))
        std::sort(stretches.begin(), stretches.end(), less);
      at.reserve(stretches.size());
      bytes.reserve(stretches.size() + 1);
      sum.reserve(stretches.size() + 1);
      bytes.assign(1, 0);
      sum.assign(1, 0);
      for (const Stretch& f : stretches) {
        at.push_back(key(f));
        bytes.push_back(bytes.back() + f.bytes);
        sum.push_back(sum.back() + static_cast<unsigned __int128>(f.bytes) * static_cast<uint64>(key(f)));
      }
    };
    sums([](const Stretch& f) { return int64{f.gsn}; }, s.stretchStart, s.startBytes, s.startSum);
    sums([](const Stretch& f) { return int64{f.gsn} + f.runs; }, s.stretchEnd, s.endBytes, s.endSum);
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

bool VectorCutCursor::ServesWhole(const VectorTime& known, const VectorTime& current) const {
  for (const Site& s : sites_)
    if (s.reach > current.Get(s.site)) return false;
  return Serves(known, &current, current);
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

VectorCutCursor* VectorCutCursors::ForWhole(const FieldId& field, const VectorTime& known) const {
  const auto it = cursors_.find(field);
  return it != cursors_.end() && it->second->ServesWhole(known, current_) ? it->second.get() : nullptr;
}

}  // namespace orvo
