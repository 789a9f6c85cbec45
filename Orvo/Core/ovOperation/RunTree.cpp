#include "ovOperation/RunTree.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <utility>
#include <vector>

namespace orvo::runs {

void RunTree::NoteChanged(const RunNode* x) noexcept {
  if (!Watched()) return;
  ++log_->edits;
  try {
    log_->changed.insert(x);
  } catch (...) {  // no room to say which: all of it
    log_->whole = true;
  }
}

void RunTree::NoteUnlinked(const RunNode* x) noexcept {
  if (!Watched()) return;
  ++log_->edits;
  log_->changed.erase(x);
  try {
    log_->unlinked.insert(x);
  } catch (...) {
    log_->whole = true;
  }
}

void RunTree::NoteWhole() const noexcept {
  if (!Watched()) return;
  ++log_->edits;
  log_->whole = true;
}

void RunTree::Swap(RunTree& o) noexcept {
  NoteWhole();
  o.NoteWhole();
  std::swap(root_, o.root_);
  std::swap(height_, o.height_);
  std::swap(size_, o.size_);
  std::swap(head_, o.head_);
  std::swap(tail_, o.tail_);
  std::swap(totalGap_, o.totalGap_);
  std::swap(totalCount_, o.totalCount_);
  chains_.swap(o.chains_);
}

namespace {

constexpr int32 kTreeWidth = kRunTreeWidth;

// The slot or child arrays of a leaf or an inner node, moved or summed
// alike. MoveEntries copies k entries from s at si to d at di (overlapping ranges
// of one node allowed); AdoptEntries points the entries [from, to) of x at x.
void MoveEntries(RunLeaf* d, int32 di, const RunLeaf* s, int32 si, int32 k) noexcept {
  std::memmove(d->node + di, s->node + si, sizeof(RunNode*) * static_cast<std::size_t>(k));
  std::memmove(d->gap + di, s->gap + si, sizeof(int64) * static_cast<std::size_t>(k));
  std::memmove(d->count + di, s->count + si, sizeof(int32) * static_cast<std::size_t>(k));
}

void MoveEntries(RunInner* d, int32 di, const RunInner* s, int32 si, int32 k) noexcept {
  std::memmove(d->child + di, s->child + si, sizeof(RunTreePart*) * static_cast<std::size_t>(k));
  std::memmove(d->sumGap + di, s->sumGap + si, sizeof(int64) * static_cast<std::size_t>(k));
  std::memmove(d->sumCount + di, s->sumCount + si, sizeof(int64) * static_cast<std::size_t>(k));
}

void AdoptEntries(RunLeaf* x, int32 from, int32 to) noexcept {
  for (int32 i = from; i < to; ++i) x->node[i]->leaf = x;
}

void AdoptEntries(RunInner* x, int32 from, int32 to) noexcept {
  for (int32 i = from; i < to; ++i) x->child[i]->parent = x;
}

void SumEntries(const RunLeaf* x, int64& gap, int64& count) noexcept {
  gap = count = 0;
  for (int32 i = 0; i < x->n; ++i) {
    gap += x->gap[i];
    count += x->count[i];
  }
}

void SumEntries(const RunInner* x, int64& gap, int64& count) noexcept {
  gap = count = 0;
  for (int32 i = 0; i < x->n; ++i) {
    gap += x->sumGap[i];
    count += x->sumCount[i];
  }
}

void SumEntriesOf(const RunTreePart* x, bool leaf, int64& gap, int64& count) noexcept {
  if (leaf)
    SumEntries(static_cast<const RunLeaf*>(x), gap, count);
  else
    SumEntries(static_cast<const RunInner*>(x), gap, count);
}

// The upper half of x, full, moved to a new node after it.
template <class N>
N* SplitOffUpper(N* x) noexcept {
  auto* r = new N;
  constexpr int32 half = kTreeWidth / 2;
  MoveEntries(r, 0, x, half, kTreeWidth - half);
  r->n = kTreeWidth - half;
  x->n = half;
  AdoptEntries(r, 0, r->n);
  return r;
}

}  // namespace

int32 RunTree::SlotOf(const RunNode* x) noexcept {
  const RunLeaf* leaf = x->leaf;
  int32 i = 0;
  while (leaf->node[i] != x) ++i;
  return i;
}

int32 RunTree::IndexOf(const RunInner* p, const RunTreePart* c) noexcept {
  int32 i = 0;
  while (p->child[i] != c) ++i;
  return i;
}

RunNode* RunTree::Next(const RunNode* x) noexcept {
  const RunLeaf* leaf = x->leaf;
  const int32 i = SlotOf(x);
  if (i + 1 < leaf->n) return leaf->node[i + 1];
  return leaf->next ? leaf->next->node[0] : nullptr;
}

RunNode* RunTree::Prev(const RunNode* x) noexcept {
  const RunLeaf* leaf = x->leaf;
  const int32 i = SlotOf(x);
  if (i > 0) return leaf->node[i - 1];
  return leaf->prev ? leaf->prev->node[leaf->prev->n - 1] : nullptr;
}

void PlacedWalk::Advance() noexcept {
  const int64 end = End();
  const RunLeaf* leaf = node->leaf;
  int32 i = slot_;
  if (leaf != leaf_ || i >= leaf->n || leaf->node[i] != node)
    for (i = 0; leaf->node[i] != node;) ++i;
  if (++i == leaf->n) {
    leaf = leaf->next;
    i = 0;
  }
  leaf_ = leaf;
  slot_ = i;
  node = leaf ? leaf->node[i] : nullptr;
  if (!node) return;
  position = end + node->gap;
  // The nodes lie anywhere in memory: a walk over a long list waited on
  // each one's fetch in turn. Those a few slots on are fetched ahead (the
  // first ones of a leaf as it is entered, and the next leaf).
  constexpr int32 kAhead = 8;
  if (i == 0) {
    for (int32 k = 1; k < kAhead && k < leaf->n; ++k) __builtin_prefetch(leaf->node[k]);
    if (leaf->next) __builtin_prefetch(leaf->next);
  }
  if (i + kAhead < leaf->n) __builtin_prefetch(leaf->node[i + kAhead]);
}

Located RunTree::Locate(RunNode* x) const noexcept {
  const RunLeaf* leaf = x->leaf;
  const int32 slot = SlotOf(x);
  assert(leaf->gap[slot] == x->gap && leaf->count[slot] == x->count);
  int64 gaps = leaf->gap[slot], before = 0;
  for (int32 i = 0; i < slot; ++i) {
    gaps += leaf->gap[i];
    before += leaf->count[i];
  }
  const RunTreePart* c = leaf;
  for (const RunInner* p = c->parent; p; c = p, p = p->parent) {
    for (int32 i = 0; p->child[i] != c; ++i) {
      gaps += p->sumGap[i];
      before += p->sumCount[i];
    }
  }
  return {x, gaps + before, before};
}

void RunTree::AddUp(RunLeaf* leaf, int64 dGap, int64 dCount) noexcept {
  const RunTreePart* c = leaf;
  for (RunInner* p = c->parent; p; c = p, p = p->parent) {
    const int32 i = IndexOf(p, c);
    p->sumGap[i] += dGap;
    p->sumCount[i] += dCount;
  }
  totalGap_ += dGap;
  totalCount_ += dCount;
}

void RunTree::LinkSplit(RunTreePart* old, int64 oldGap, int64 oldCount, RunTreePart* added, int64 addedGap,
                        int64 addedCount) noexcept {
  RunInner* p = old->parent;
  if (!p) {  // old was the root: a new root above it
    p = new RunInner;
    p->child[0] = old;
    p->n = 1;
    old->parent = p;
    root_ = p;
    ++height_;
  }
  const int32 i = IndexOf(p, old);
  p->sumGap[i] = oldGap;
  p->sumCount[i] = oldCount;
  InsertChild(p, i + 1, added, addedGap, addedCount);
}

void RunTree::InsertChild(RunInner* p, int32 i, RunTreePart* c, int64 sg, int64 sc) noexcept {
  RunInner* q = nullptr;
  RunInner* at = p;
  if (p->n == kTreeWidth) {
    q = SplitOffUpper(p);
    if (i > p->n) {
      at = q;
      i -= p->n;
    }
  }
  MoveEntries(at, i + 1, at, i, at->n - i);
  at->child[i] = c;
  at->sumGap[i] = sg;
  at->sumCount[i] = sc;
  c->parent = at;
  ++at->n;
  if (q) {
    // The parent's sums for p covered c's content already (c came out of a
    // child of p): they are split, not grown.
    int64 pg, pc, qg, qc;
    SumEntries(p, pg, pc);
    SumEntries(q, qg, qc);
    LinkSplit(p, pg, pc, q, qg, qc);
  }
}

void RunTree::LinkBefore(RunNode* next, RunNode* x) noexcept {
  NoteChanged(x);
  ++size_;
  if (!root_) {
    auto* leaf = new RunLeaf;
    root_ = head_ = tail_ = leaf;
    height_ = 0;
  }
  RunLeaf* leaf = next ? next->leaf : tail_;
  int32 i = next ? SlotOf(next) : leaf->n;
  if (leaf->n == kTreeWidth) {
    RunLeaf* r = SplitOffUpper(leaf);
    r->prev = leaf;
    r->next = leaf->next;
    (leaf->next ? leaf->next->prev : tail_) = r;
    leaf->next = r;
    int64 lg, lc, rg, rc;
    SumEntries(leaf, lg, lc);
    SumEntries(r, rg, rc);
    LinkSplit(leaf, lg, lc, r, rg, rc);
    if (i > leaf->n) {
      i -= leaf->n;
      leaf = r;
    }
  }
  MoveEntries(leaf, i + 1, leaf, i, leaf->n - i);
  leaf->node[i] = x;
  leaf->gap[i] = x->gap;
  leaf->count[i] = x->count;
  ++leaf->n;
  x->leaf = leaf;
  AddUp(leaf, x->gap, x->count);
}

void RunTree::Unlink(RunNode* x) noexcept {
  NoteUnlinked(x);
  RunLeaf* leaf = x->leaf;
  const int32 i = SlotOf(x);
  assert(leaf->gap[i] == x->gap && leaf->count[i] == x->count);
  AddUp(leaf, -leaf->gap[i], -int64{leaf->count[i]});
  MoveEntries(leaf, i, leaf, i + 1, leaf->n - i - 1);
  --leaf->n;
  x->leaf = nullptr;
  --size_;
  Rebalance(leaf, 0);
}

namespace {

// Moves every entry of r to the end of l (r's sums join l's in the parent
// p, r's entry at j + 1 leaves it).
template <class N>
void JoinEntries(N* l, N* r, RunInner* p, int32 j) noexcept {
  MoveEntries(l, l->n, r, 0, r->n);
  AdoptEntries(l, l->n, l->n + r->n);
  l->n += r->n;
  p->sumGap[j] += p->sumGap[j + 1];
  p->sumCount[j] += p->sumCount[j + 1];
  MoveEntries(p, j + 1, p, j + 2, p->n - j - 2);
  --p->n;
}

// Evens the entries of l and r, the j-th and next children of p.
template <class N>
void EvenEntries(N* l, N* r, RunInner* p, int32 j) noexcept {
  const int32 half = (l->n + r->n) / 2;
  if (l->n < half) {
    const int32 k = half - l->n;
    MoveEntries(l, l->n, r, 0, k);
    AdoptEntries(l, l->n, half);
    MoveEntries(r, 0, r, k, r->n - k);
    l->n += k;
    r->n -= k;
  } else if (l->n > half) {
    const int32 k = l->n - half;
    MoveEntries(r, k, r, 0, r->n);
    MoveEntries(r, 0, l, half, k);
    AdoptEntries(r, 0, k);
    l->n -= k;
    r->n += k;
  }
  SumEntries(l, p->sumGap[j], p->sumCount[j]);
  SumEntries(r, p->sumGap[j + 1], p->sumCount[j + 1]);
}

}  // namespace

void RunTree::Rebalance(RunTreePart* x, int32 level) noexcept {
  RunInner* p = x->parent;
  if (!p) {
    if (x->n == 0) {  // the last run left
      FreeStructure();
    } else if (level > 0 && x->n == 1) {  // a root of one child: the child is the root
      auto* in = static_cast<RunInner*>(x);
      root_ = in->child[0];
      root_->parent = nullptr;
      --height_;
      delete in;
    }
    return;
  }
  if (x->n >= kMinFill) return;
  const int32 i = IndexOf(p, x);
  if (p->n == 1) {  // no neighbour (only a root lets a child so sparse)
    if (x->n == 0) RemoveChild(p, i, level + 1);
    return;
  }
  const int32 j = i + 1 < p->n ? i : i - 1;  // x and a neighbour: the j-th and next
  RunTreePart* l = p->child[j];
  RunTreePart* r = p->child[j + 1];
  if (l->n + r->n > kTreeWidth) {
    if (level == 0)
      EvenEntries(static_cast<RunLeaf*>(l), static_cast<RunLeaf*>(r), p, j);
    else
      EvenEntries(static_cast<RunInner*>(l), static_cast<RunInner*>(r), p, j);
    return;
  }
  if (level == 0) {
    auto* ll = static_cast<RunLeaf*>(l);
    auto* rl = static_cast<RunLeaf*>(r);
    JoinEntries(ll, rl, p, j);
    ll->next = rl->next;
    (rl->next ? rl->next->prev : tail_) = ll;
    delete rl;
  } else {
    JoinEntries(static_cast<RunInner*>(l), static_cast<RunInner*>(r), p, j);
    delete static_cast<RunInner*>(r);
  }
  Rebalance(p, level + 1);
}

void RunTree::RemoveChild(RunInner* p, int32 i, int32 level) noexcept {
  RunTreePart* c = p->child[i];
  if (level == 1) {
    auto* leaf = static_cast<RunLeaf*>(c);
    (leaf->prev ? leaf->prev->next : head_) = leaf->next;
    (leaf->next ? leaf->next->prev : tail_) = leaf->prev;
    delete leaf;
  } else {
    delete static_cast<RunInner*>(c);
  }
  MoveEntries(p, i, p, i + 1, p->n - i - 1);
  --p->n;
  Rebalance(p, level);
}

void RunTree::SetGap(RunNode* x, int64 gap) noexcept {
  NoteChanged(x);
  RunLeaf* leaf = x->leaf;
  const int32 i = SlotOf(x);
  assert(leaf->gap[i] == x->gap && leaf->count[i] == x->count);
  const int64 d = gap - leaf->gap[i];
  leaf->gap[i] = gap;
  x->gap = gap;
  AddUp(leaf, d, 0);
}

void RunTree::SetCount(RunNode* x, int32 count) noexcept {
  NoteChanged(x);
  RunLeaf* leaf = x->leaf;
  const int32 i = SlotOf(x);
  assert(leaf->gap[i] == x->gap && leaf->count[i] == x->count);
  const int64 d = int64{count} - leaf->count[i];
  leaf->count[i] = count;
  x->count = count;
  AddUp(leaf, 0, d);
}

void RunTree::Rebuild(std::span<RunNode* const> nodes) noexcept {
  NoteWhole();
  FreeStructure();
  if (nodes.empty()) return;
  // Each level in groups of about three quarters of the width, as even as
  // can be.
  constexpr std::size_t kFill = kTreeWidth * 3 / 4;
  const std::size_t n = nodes.size();
  std::vector<RunTreePart*> level, above;
  std::size_t groups = (n + kFill - 1) / kFill;
  level.reserve(groups);
  RunLeaf* prev = nullptr;
  for (std::size_t g = 0; g < groups; ++g) {
    auto* leaf = new RunLeaf;
    const std::size_t from = n * g / groups, to = n * (g + 1) / groups;
    for (std::size_t k = from; k < to; ++k) {
      RunNode* x = nodes[k];
      const int32 i = leaf->n++;
      leaf->node[i] = x;
      leaf->gap[i] = x->gap;
      leaf->count[i] = x->count;
      x->leaf = leaf;
      totalGap_ += x->gap;
      totalCount_ += x->count;
    }
    leaf->prev = prev;
    (prev ? prev->next : head_) = leaf;
    prev = leaf;
    level.push_back(leaf);
  }
  tail_ = prev;
  bool leaves = true;
  while (level.size() > 1) {
    groups = (level.size() + kFill - 1) / kFill;
    above.clear();
    above.reserve(groups);
    for (std::size_t g = 0; g < groups; ++g) {
      auto* in = new RunInner;
      const std::size_t from = level.size() * g / groups, to = level.size() * (g + 1) / groups;
      for (std::size_t k = from; k < to; ++k) {
        const int32 i = in->n++;
        in->child[i] = level[k];
        level[k]->parent = in;
        SumEntriesOf(level[k], leaves, in->sumGap[i], in->sumCount[i]);
      }
      above.push_back(in);
    }
    level.swap(above);
    leaves = false;
    ++height_;
  }
  root_ = level[0];
  size_ = static_cast<int32>(n);
}

void RunTree::CollectNodes(std::vector<RunNode*>& out) const {
  out.reserve(out.size() + static_cast<std::size_t>(size_));
  for (const RunLeaf* leaf = head_; leaf; leaf = leaf->next) out.insert(out.end(), leaf->node, leaf->node + leaf->n);
}

namespace {

void FreeTreeParts(RunTreePart* x, int32 level) noexcept {
  if (level == 0) {
    delete static_cast<RunLeaf*>(x);
    return;
  }
  auto* in = static_cast<RunInner*>(x);
  for (int32 i = 0; i < in->n; ++i) FreeTreeParts(in->child[i], level - 1);
  delete in;
}

}  // namespace

void RunTree::FreeStructure() noexcept {
  if (root_) FreeTreeParts(root_, height_);
  root_ = nullptr;
  head_ = tail_ = nullptr;
  height_ = 0;
  size_ = 0;
  totalGap_ = totalCount_ = 0;
}

void RunTree::Clear() noexcept {
  NoteWhole();
  for (RunLeaf* leaf = head_; leaf; leaf = leaf->next)
    for (int32 i = 0; i < leaf->n; ++i) delete leaf->node[i];
  FreeStructure();
  chains_.clear();
}

// ---- site chains

std::vector<RunTree::SiteChain>::iterator RunTree::FindChain(int32 site) noexcept {
  return std::lower_bound(chains_.begin(), chains_.end(), site,
                          [](const SiteChain& c, int32 s) { return c.site < s; });
}

RunTree::SiteChain& RunTree::ChainOf(int32 site) {
  auto it = FindChain(site);
  if (it == chains_.end() || it->site != site) it = chains_.insert(it, SiteChain{site, nullptr, nullptr});
  return *it;
}

namespace {

void LinkAfterInChain(RunTree::SiteChain& c, RunNode* at, RunNode* x) noexcept {
  x->sitePrev = at;
  x->siteNext = at ? at->siteNext : c.head;
  (x->siteNext ? x->siteNext->sitePrev : c.tail) = x;
  (at ? at->siteNext : c.head) = x;
}

}  // namespace

void RunTree::ChainAdd(RunNode* x) {
  SiteChain& c = ChainOf(x->site);
  RunNode* at = c.tail;
  while (at && at->LastGsn() > x->LastGsn()) at = at->sitePrev;
  LinkAfterInChain(c, at, x);
}

void RunTree::ChainAddAfter(RunNode* at, RunNode* x) { LinkAfterInChain(ChainOf(at->site), at, x); }

void RunTree::ChainSettle(RunNode* x) noexcept {
  RunNode* at = x->sitePrev;
  if (!at || at->LastGsn() <= x->LastGsn()) return;
  while (at && at->LastGsn() > x->LastGsn()) at = at->sitePrev;
  SiteChain& c = *FindChain(x->site);
  (x->sitePrev ? x->sitePrev->siteNext : c.head) = x->siteNext;
  (x->siteNext ? x->siteNext->sitePrev : c.tail) = x->sitePrev;
  LinkAfterInChain(c, at, x);
}

void RunTree::ChainRemove(RunNode* x) noexcept {
  auto it = FindChain(x->site);
  (x->sitePrev ? x->sitePrev->siteNext : it->head) = x->siteNext;
  (x->siteNext ? x->siteNext->sitePrev : it->tail) = x->sitePrev;
  x->sitePrev = x->siteNext = nullptr;
  if (!it->head) chains_.erase(it);
}

namespace {

// A run's place among the chains as one unsigned number: site, then GSN
// (their sign bits flipped, so that the signed order holds).
struct KeyedNode {
  uint64 key;
  RunNode* node;
};

uint64 ChainKey(const RunNode* x) noexcept {
  return (uint64{static_cast<uint32>(x->site) ^ 0x80000000u} << 32) |
         (static_cast<uint32>(x->LastGsn()) ^ 0x80000000u);
}

// Sorts by key with a least-significant-digit radix sort of 11-bit digits,
// skipping the digits every key shares: the keys of a record's runs differ
// only in the low bits of their GSNs, so a large batch takes two or three
// passes over contiguous memory instead of comparisons through pointers.
void SortByKey(std::vector<KeyedNode>& keyed) {
  constexpr int kBits = 11, kDigits = (64 + kBits - 1) / kBits;
  constexpr uint64 kMask = (uint64{1} << kBits) - 1;
  std::vector<std::array<uint32, std::size_t{1} << kBits>> counts(kDigits);
  for (auto& c : counts) c.fill(0);
  for (const KeyedNode& k : keyed)
    for (int d = 0; d < kDigits; ++d) ++counts[d][(k.key >> (d * kBits)) & kMask];
  std::vector<KeyedNode> other(keyed.size());
  for (int d = 0; d < kDigits; ++d) {
    auto& c = counts[d];
    if (c[(keyed[0].key >> (d * kBits)) & kMask] == keyed.size()) continue;  // one value: already in order
    uint32 sum = 0;
    for (uint32& n : c) sum += std::exchange(n, sum);
    for (const KeyedNode& k : keyed) other[c[(k.key >> (d * kBits)) & kMask]++] = k;
    keyed.swap(other);
  }
}

}  // namespace

void RunTree::ChainAddBatch(std::span<RunNode*> nodes) {
  // Runs of one stamp may stand in a chain in any order among themselves.
  constexpr std::size_t kRadixFrom = 1024;
  if (nodes.size() < kRadixFrom) {
    std::sort(nodes.begin(), nodes.end(),
              [](const RunNode* a, const RunNode* b) { return ChainKey(a) < ChainKey(b); });
  } else {
    std::vector<KeyedNode> keyed;
    keyed.reserve(nodes.size());
    for (RunNode* x : nodes) keyed.push_back({ChainKey(x), x});
    SortByKey(keyed);
    for (std::size_t i = 0; i < nodes.size(); ++i) nodes[i] = keyed[i].node;
  }
  for (std::size_t i = 0; i < nodes.size();) {
    SiteChain& c = ChainOf(nodes[i]->site);
    // The place of the smallest new GSN, found from the chain's end; the
    // rest merge forward from there.
    RunNode* at = c.tail;
    while (at && at->LastGsn() > nodes[i]->LastGsn()) at = at->sitePrev;
    const int32 site = nodes[i]->site;
    for (; i < nodes.size() && nodes[i]->site == site; ++i) {
      RunNode* next = at ? at->siteNext : c.head;
      while (next && next->LastGsn() <= nodes[i]->LastGsn()) {
        at = next;
        next = next->siteNext;
      }
      LinkAfterInChain(c, at, nodes[i]);
      at = nodes[i];
    }
  }
}

bool RunTree::AnyNotCoveredBy(const VectorTime& v) const noexcept {
  for (const SiteChain& c : chains_)
    if (c.tail->LastGsn() >= v.Get(c.site)) return true;
  return false;
}

}  // namespace orvo::runs
