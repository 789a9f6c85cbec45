#include "ovOperation/RunTree.h"

#include <algorithm>
#include <array>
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
  std::swap(size_, o.size_);
  chains_.swap(o.chains_);
}

RunNode* RunTree::First() const noexcept {
  RunNode* x = root_;
  if (x)
    while (x->left) x = x->left;
  return x;
}

RunNode* RunTree::Last() const noexcept {
  RunNode* x = root_;
  if (x)
    while (x->right) x = x->right;
  return x;
}

RunNode* RunTree::Next(const RunNode* x) noexcept {
  if (x->right) {
    RunNode* y = x->right;
    while (y->left) y = y->left;
    return y;
  }
  while (x->parent && x->parent->right == x) x = x->parent;
  return x->parent;
}

RunNode* RunTree::Prev(const RunNode* x) noexcept {
  if (x->left) {
    RunNode* y = x->left;
    while (y->right) y = y->right;
    return y;
  }
  while (x->parent && x->parent->left == x) x = x->parent;
  return x->parent;
}

void PlacedWalk::Advance() noexcept {
  const int64 end = End();
  node = RunTree::Next(node);
  if (node) position = end + node->gap;
}

void RunTree::Rotate(RunNode* x) noexcept {
  RunNode* p = x->parent;
  RunNode* g = p->parent;
  if (p->left == x) {
    p->left = x->right;
    if (x->right) x->right->parent = p;
    x->right = p;
  } else {
    p->right = x->left;
    if (x->left) x->left->parent = p;
    x->left = p;
  }
  p->parent = x;
  x->parent = g;
  if (g) (g->left == p ? g->left : g->right) = x;
  Update(p);
  Update(x);
}

void RunTree::Splay(RunNode* x) noexcept {
  while (RunNode* p = x->parent) {
    if (RunNode* g = p->parent) Rotate((g->left == p) == (p->left == x) ? p : x);
    Rotate(x);
  }
  root_ = x;
}

bool RunTree::Shallow(const RunNode* x) noexcept {
  const int limit = ShortDescent();
  int depth = 0;
  for (const RunNode* y = x; y->parent; y = y->parent)
    if (++depth > limit) return false;
  return true;
}

Located RunTree::Locate(RunNode* x) noexcept {
  if (!Shallow(x)) Splay(x);
  int64 gaps = SumGap(x->left) + x->gap;
  int64 before = SumCount(x->left);
  for (const RunNode* y = x; y->parent; y = y->parent) {
    const RunNode* p = y->parent;
    if (p->right == y) {
      gaps += SumGap(p->left) + p->gap;
      before += SumCount(p->left) + p->count;
    }
  }
  return {x, gaps + before, before};
}

void RunTree::LinkBefore(RunNode* next, RunNode* x) noexcept {
  NoteChanged(x);
  x->parent = x->left = x->right = nullptr;
  ++size_;
  if (!root_) {
    Update(x);
    root_ = x;
    return;
  }
  if (!next) {
    Splay(Last());
    x->left = root_;
    root_->parent = x;
    Update(x);
    root_ = x;
    return;
  }
  Splay(next);
  x->left = next->left;
  if (x->left) x->left->parent = x;
  next->left = x;
  x->parent = next;
  Update(x);
  Update(next);
}

void RunTree::Unlink(RunNode* x) noexcept {
  NoteUnlinked(x);
  Splay(x);
  RunNode* l = x->left;
  RunNode* r = x->right;
  if (l) l->parent = nullptr;
  if (r) r->parent = nullptr;
  if (!l) {
    root_ = r;
  } else {
    root_ = l;
    RunNode* m = l;
    while (m->right) m = m->right;
    Splay(m);
    m->right = r;
    if (r) r->parent = m;
    Update(m);
  }
  x->parent = x->left = x->right = nullptr;
  --size_;
}

void RunTree::SetGap(RunNode* x, int64 gap) noexcept {
  NoteChanged(x);
  Splay(x);
  x->gap = gap;
  Update(x);
}

void RunTree::SetCount(RunNode* x, int32 count) noexcept {
  NoteChanged(x);
  Splay(x);
  x->count = count;
  Update(x);
}

RunNode* RunTree::BuildRange(RunNode* const* nodes, std::size_t n, RunNode* parent) noexcept {
  if (n == 0) return nullptr;
  const std::size_t mid = n / 2;
  RunNode* x = nodes[mid];
  x->parent = parent;
  x->left = BuildRange(nodes, mid, x);
  x->right = BuildRange(nodes + mid + 1, n - mid - 1, x);
  Update(x);
  return x;
}

void RunTree::Rebuild(std::span<RunNode* const> nodes) noexcept {
  NoteWhole();
  root_ = BuildRange(nodes.data(), nodes.size(), nullptr);
  size_ = static_cast<int32>(nodes.size());
}

void RunTree::CollectNodes(std::vector<RunNode*>& out) const {
  out.reserve(out.size() + static_cast<std::size_t>(size_));
  for (RunNode* x = First(); x; x = Next(x)) out.push_back(x);
}

void RunTree::Clear() noexcept {
  NoteWhole();
  // Right rotations flatten the tree as it is freed; no stack, no parents.
  RunNode* x = root_;
  while (x) {
    if (RunNode* l = x->left) {
      x->left = l->right;
      l->right = x;
      x = l;
    } else {
      RunNode* r = x->right;
      delete x;
      x = r;
    }
  }
  root_ = nullptr;
  size_ = 0;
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
