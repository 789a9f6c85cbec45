// Erasure of the erasable history maps: a node left below half full merges
// with a neighbour under the same parent, or borrows from the fuller
// neighbour (a cousin included) through the ancestor that separates them.
// Included by HistoryMap.h only.
#pragma once

namespace orvo {

// Returns false, with nothing changed, when the key is absent. Otherwise the leaf is fixed first,
// and each merge can carry the repair one level up. The repair reads the steps recorded here, so
// path must start empty.
template <class Traits>
bool HistoryMap<Traits>::EraseAt(const Key& k, DescentPath& path) {
  if (height > history::kMaxHeight) history::ThrowCorruptMap("a history map is too deep");
  PrefBase* p = &root;
  for (int32 level = height; level > 0; --level) {
    Internal* n = this->template NodeOf<Internal>(*p);
    // The slot is the last entry whose key is not above k. It is -1 when k sorts before them all,
    // and Child(-1) stands for firstChild.
    const int32 slot = n->UpperBound(k) - 1;
    path.steps[path.depth++] = Step{n, slot};
    p = &n->Child(slot);
  }
  Leaf* leaf = this->template NodeOf<Leaf>(*p);
  const int32 b = leaf->LowerBound(k);
  if (b >= leaf->count || Traits::Compare(leaf->entries[b].key, k) != 0) return false;
  leaf->entries[b].~LeafEntry();
  history::EntryArray<LeafEntry>::Move(&leaf->entries[b], &leaf->entries[b + 1], leaf->count - b - 1);
  // Separators above stay as they are even if the leaf's smallest key went: a separator only has
  // to bound the keys on either side, not equal one.
  --leaf->count;
  --size;
  leaf->MarkDirty();
  this->MarkDirty();
  // A leaf that is itself the root has no neighbours and may shrink to zero entries.
  if (height > 0 && leaf->count < history::kCapacity / 2) RebalanceLeaf(leaf, path);
  return true;
}

// Climbs from the parent until an ancestor has a child on the wanted side, then goes down its near
// edge to the starting depth. Returns null at the outer edge of the tree, and splitDepth is then
// left unset.
template <class Traits>
PrefBase* HistoryMap<Traits>::Neighbour(const DescentPath& path, int32 depth, int32 dir, int32& splitDepth) {
  for (int32 j = depth - 1; j >= 0; --j) {
    Internal* a = path.steps[j].node;
    const int32 s = path.steps[j].slot;
    if (dir < 0 ? s < 0 : s + 1 >= a->count) continue;
    PrefBase* p = &a->Child(dir < 0 ? s - 1 : s + 1);
    for (int32 level = j + 1; level < depth; ++level) {
      Internal* n = this->template NodeOf<Internal>(*p);
      // Going left, the closest node lies under the last child; going right, under the first,
      // which is slot -1.
      p = &n->Child(dir < 0 ? n->count - 1 : -1);
    }
    splitDepth = j;
    return p;
  }
  return nullptr;
}

template <class Traits>
template <class N>
auto HistoryMap<Traits>::NeighboursOf(N* node, const DescentPath& path) -> Neighbours<N> {
  Neighbours<N> n;
  const int32 d = path.depth;
  PrefBase* lp = Neighbour(path, d, -1, n.jl);
  PrefBase* rp = Neighbour(path, d, +1, n.jr);
  n.left = lp ? this->template NodeOf<N>(*lp) : nullptr;
  n.right = rp ? this->template NodeOf<N>(*rp) : nullptr;
  n.l = n.left ? n.left->count : 0;
  n.r = n.right ? n.right->count : 0;
  // Merging needs both neighbours at half capacity or less, so the result fits. With a capacity of
  // 64, 31 + 32 gives 63 entries, and an internal merge adds the separator to reach 64.
  n.merge = std::max(n.l, n.r) < history::kCapacity / 2 + 1;
  if (!n.merge) return n;
  // Merge under one parent: the right node of the pair goes.
  n.into = node;
  n.gone = n.right;
  n.slot = path.steps[d - 1].slot + 1;
  // Only a sibling can be merged, since a single parent entry is removed. The left one is
  // preferred, and slot is then the node's own entry.
  if (n.left && n.jl == d - 1) {
    n.into = n.left;
    n.gone = node;
    n.slot = path.steps[d - 1].slot;
  } else if (!n.right || n.jr != d - 1) {
    history::ThrowCorruptMap("a history map node lacks a neighbour");
  }
  return n;
}

template <class Traits>
template <class N>
void HistoryMap<Traits>::ForgetNode(N* node) {
  const ptr<IPersistable> p = node->AsIPersistable();
  if (!GetOid(p).IsNull()) AsyncPermanentlyDeleteSubTree(p);
}

// Drops the entry of a merged child. This either ends the repair, shortens the tree at the root,
// or passes the shortage on to the parent.
template <class Traits>
void HistoryMap<Traits>::RemoveChildEntry(DescentPath& path, int32 depth, int32 slot) {
  Internal* parent = path.steps[depth].node;
  if (slot < 0 || slot >= parent->count) history::ThrowCorruptMap("a history map node lacks a neighbour");
  parent->entries[slot].~InternalEntry();
  history::EntryArray<InternalEntry>::Move(&parent->entries[slot], &parent->entries[slot + 1], parent->count - slot - 1);
  --parent->count;
  parent->MarkDirty();
  if (depth == 0) {
    if (parent->count > 0) return;
    // An empty internal root gives way to its only child.
    root = parent->firstChild;
    // The link is cleared before the old root goes to a subtree deletion, as its child is now the
    // live root.
    parent->firstChild = PrefBase();
    ForgetNode(parent);
    --height;
    this->MarkDirty();
  } else if (parent->count < history::kCapacity / 2) {
    // Cutting the path here makes the parent the node under repair, with its own parent as the
    // last step.
    path.depth = depth;
    RebalanceInternal(parent, path);
  }
}

template <class Traits>
void HistoryMap<Traits>::RebalanceLeaf(Leaf* leaf, DescentPath& path) {
  using A = history::EntryArray<LeafEntry>;
  const Neighbours<Leaf> n = NeighboursOf(leaf, path);
  Leaf* const left = n.left;
  Leaf* const right = n.right;
  const int32 l = n.l, r = n.r, jl = n.jl, jr = n.jr;
  if (n.merge) {
    Leaf* const into = n.into;
    Leaf* const gone = n.gone;
    A::Move(&into->entries[into->count], &gone->entries[0], gone->count);
    into->count += gone->count;
    gone->count = 0;
    into->next = gone->next;
    if (gone->next.IsSet()) {
      Leaf* after = this->template NodeOf<Leaf>(gone->next);
      after->prev = PrefBase(into->AsIPersistable());
      after->MarkDirty();
    } else {
      // The node that goes is the right one of the pair, so only the tail of the leaf chain may
      // need changing.
      lastLeaf = PrefBase(into->AsIPersistable());
      this->MarkDirty();
    }
    gone->prev = PrefBase();
    gone->next = PrefBase();
    into->MarkDirty();
    gone->MarkDirty();
    ForgetNode(gone);
    RemoveChildEntry(path, path.depth - 1, n.slot);
    return;
  }
  // Evens out the two leaves. With 31 entries here and 40 in the neighbour, target is 35, so m is
  // 4 and the neighbour keeps 36.
  const int32 target = (leaf->count + std::max(l, r)) / 2;
  const int32 m = target - leaf->count;
  if (l > r) {
    A::Move(&leaf->entries[m], &leaf->entries[0], leaf->count);
    A::Move(&leaf->entries[0], &left->entries[l - m], m);
    left->count -= m;
    leaf->count += m;
    Internal* a = path.steps[jl].node;
    // The separator must follow the boundary: it becomes the first key now in this leaf. If the
    // neighbour is a cousin, the separator sits above the direct parent.
    a->entries[path.steps[jl].slot].key = leaf->entries[0].key;
    a->MarkDirty();
    left->MarkDirty();
  } else {
    A::Move(&leaf->entries[leaf->count], &right->entries[0], m);
    A::Move(&right->entries[0], &right->entries[m], r - m);
    right->count -= m;
    leaf->count += m;
    Internal* a = path.steps[jr].node;
    a->entries[path.steps[jr].slot + 1].key = right->entries[0].key;
    a->MarkDirty();
    right->MarkDirty();
  }
  leaf->MarkDirty();
}

// Differs from the leaf case in that keys rotate through the separator: it comes down into this
// node and the neighbour's edge key goes up in its place.
template <class Traits>
void HistoryMap<Traits>::RebalanceInternal(Internal* node, DescentPath& path) {
  using A = history::EntryArray<InternalEntry>;
  // Moves a key as raw bytes, with no constructor or destructor run, so the source slot must then
  // be treated as empty or be overwritten.
  const auto moveKey = [](Key* dst, Key* src) {
    std::memcpy(static_cast<void*>(dst), static_cast<const void*>(src), sizeof(Key));
  };
  const Neighbours<Internal> n = NeighboursOf(node, path);
  Internal* const left = n.left;
  Internal* const right = n.right;
  const int32 l = n.l, r = n.r, jl = n.jl, jr = n.jr;
  if (n.merge) {
    Internal* const into = n.into;
    Internal* const gone = n.gone;
    // The parent's separator comes down in front of the right node's
    // entries, with its first child.
    Internal* parent = path.steps[path.depth - 1].node;
    // The key is copied here, not moved, because RemoveChildEntry later destroys the parent's
    // entry.
    new (&into->entries[into->count]) InternalEntry{parent->entries[n.slot].key, gone->firstChild};
    ++into->count;
    A::Move(&into->entries[into->count], &gone->entries[0], gone->count);
    into->count += gone->count;
    gone->count = 0;
    gone->firstChild = PrefBase();
    into->MarkDirty();
    gone->MarkDirty();
    ForgetNode(gone);
    RemoveChildEntry(path, path.depth - 1, n.slot);
    return;
  }
  const int32 target = (node->count + std::max(l, r)) / 2;
  if (l > r) {
    Internal* a = path.steps[jl].node;
    Key* sep = &a->entries[path.steps[jl].slot].key;
    // Each pass shifts one child. The old firstChild needs a key once it is no longer first, and
    // the separator is that key; left's last child becomes the new firstChild.
    while (node->count < target) {
      A::Move(&node->entries[1], &node->entries[0], node->count);
      moveKey(&node->entries[0].key, sep);
      new (&node->entries[0].child) PrefBase(node->firstChild);
      InternalEntry& last = left->entries[left->count - 1];
      node->firstChild = last.child;
      moveKey(sep, &last.key);
      --left->count;
      ++node->count;
    }
    a->MarkDirty();
    left->MarkDirty();
  } else {
    Internal* a = path.steps[jr].node;
    Key* sep = &a->entries[path.steps[jr].slot + 1].key;
    // The mirror case: right's firstChild is appended under the separator, then right's first
    // entry supplies both its new firstChild and the new separator.
    while (node->count < target) {
      InternalEntry* slot = &node->entries[node->count];
      moveKey(&slot->key, sep);
      new (&slot->child) PrefBase(right->firstChild);
      right->firstChild = right->entries[0].child;
      moveKey(sep, &right->entries[0].key);
      A::Move(&right->entries[0], &right->entries[1], right->count - 1);
      --right->count;
      ++node->count;
    }
    a->MarkDirty();
    right->MarkDirty();
  }
  node->MarkDirty();
}

}  // namespace orvo
