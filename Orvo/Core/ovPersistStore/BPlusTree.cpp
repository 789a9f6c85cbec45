/*
 * Keeps an ordered set or map of run-time typed entries as a persistent B+ tree: the entries sit
 * in linked leaves, and internal nodes hold separator keys and child references. A search descends
 * from root_ through Bound, which checks a node against the key range its parent leaves it. An
 * insertion splits full nodes and passes a separator up; an erasure recurses down, then merges or
 * borrows on the way back. Entries move between nodes as raw bytes, with count telling which slots
 * are alive. Types must be resolved before entries are addressed, and changed objects marked
 * dirty.
 */
#include "ovPersistStore/BPlusTree.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/Reflection.h"
#include "ovObject/ReflectionByteCodeValue.h"
#include "ovObject/ReflectionExceptions.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/PersistableRecord.h"
#include "ovPersistStore/PrefVisitors.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/TextWriter.h"

namespace orvo {

// The keys a node may hold where it hangs: at or after low and before high
// (null: open on that side).
struct BPlusTreeKeyRange {
  const void* low = nullptr;
  const void* high = nullptr;
};

namespace {

using KeyRange = BPlusTreeKeyRange;

// From schema 2 on, counts are compact unsigned integers and the height is stored plus one;
// ReadCount and BPlusTree::Deserialise still accept the older form.
constexpr int32 kSchema = 2;
constexpr int32 kCapacity = BPlusTreeTypes::kCapacity;
constexpr int32 kMinCount = BPlusTreeTypes::kMinCount;
// Sizes the path arrays on the stack, so a height read from bytes must stay below it:
// DescendToLeaf fills path[0] to path[height_ - 1].
constexpr int32 kMaxHeight = 32;

// The alignment a value of that size can need: the largest power of two
// dividing it, at most 16.
int32 AlignmentOfSize(int32 size) {
  // For 12 the loop goes 1, 2, 4 and stops, as 12 % 8 is 4; for 32 it stops at the cap of 16. Zero
  // would pass each division, so it is excluded and gives 1.
  int32 a = 1;
  while (a < 16 && size % (a * 2) == 0 && size != 0) a *= 2;
  return a;
}

// For n = 13 and a = 8, 20 / 8 * 8 gives 16; a multiple of a stays as it is.
int32 RoundUp(int32 n, int32 a) { return (n + a - 1) / a * a; }

void Require(bool ok, const char* what) {
  if (!ok) throw ProgrammingErrorException(what);
}

void MarkDirty(ptr<IPersistable> o) { MarkPersistentAsDirtyWithoutTrace(o); }

// ---- stored integers of either schema

void WriteCount(Archive& ar, int32 n) { ar.WriteCompactUInt32(static_cast<uint32>(n)); }

// The compact form is unsigned, so a value past the int32 range is refused before the cast could
// turn it negative. The older form can yield a negative n, which the callers check for.
InputArchive ReadCount(InputArchive in, int32 schema, int32& n) {
  if (schema >= 2) {
    uint32 v = 0;
    in = DecodeCompactUInt32(in, v);
    if (v > 0x7fffffffu) throw DeserialisationException("B+tree: count out of range");
    n = static_cast<int32>(v);
    return in;
  }
  return ReadInt32(in, n);
}

void WriteId(Archive& ar, TypeOpsId id) {
  // An id is stored in 32 bits; a negative or larger one would be read back as a different id.
  Require(id >= 0 && id <= 0xffffffff, "BPlusTree : type-operations id out of range");
  ar.WriteCompactUInt32(static_cast<uint32>(id));
}

InputArchive ReadId(InputArchive in, TypeOpsId& id) {
  uint32 v = 0;
  in = DecodeCompactUInt32(in, v);
  id = static_cast<TypeOpsId>(v);
  return in;
}

InputArchive ReadHeader(InputArchive in, int32& schema, BPlusTreeTypes& types) {
  in = ReadSchemaVersion(in, kSchema, schema);
  in = ReadId(ReadId(in, types.keyId), types.valueId);
  // The ids just read may name other types than before, so operations and sizes derived from the
  // old ones must not be used again. Resolve has to run before entries are touched.
  types.Unresolve();
  return in;
}

void WriteHeader(Archive& ar, BPlusTreeTypes& types) {
  // A tree made from operations alone has no ids yet. They are fetched before writing, because a
  // reader finds the operations by id.
  types.EnsureIds();
  ar.WriteCompactUInt32(kSchema);
  WriteId(ar, types.keyId);
  WriteId(ar, types.valueId);
}

// A node count read from bytes: 0..100 before any buffer is touched. An
// emptied node is written with 0 before its deletion; what a count must be
// where the node is reached is checked there (CheckNode).
void CheckNodeCount(int32 n) {
  if (n < 0 || n > kCapacity) throw DeserialisationException("B+tree node: count out of range");
}

[[noreturn]] void Damaged(const char* what) { throw CorruptLSSException(what); }

// a before b, in the order the searches go by.
bool Before(const TypeOps& k, const void* a, const void* b) { return k.UpperBound(b, 0, 1, a) == 0; }

// Dereferences p to a node of exactly this class. The class is compared by the address of its
// record, and that test must come before the static_cast, which checks nothing itself. The node
// resolves its own types before they are compared with the tree's.
template <class Node>
Node* NodeOf(const PrefBase& p, const BPlusTreeTypes& treeTypes) {
  const ptr<IPersistable> o = DerefPref(p);
  if (!o) throw DerefNullPrefException();
  if (o.GetReflectedClass() != &Node::Record())
    throw TypeMismatchException(o.GetReflectedClass(), &IPersistable::GetReflectedInterface());
  Node* n = static_cast<Node*>(o.Object);
  n->types.Resolve();
  if (!n->types.Matches(treeTypes)) throw CorruptLSSException("B+tree node of other key or value types");
  return n;
}

// What a node reached through the tree must be before anything indexes it:
// a count within the bounds of its place (a leaf holds at most 100 entries
// and, unless it is the root, at least one; an internal node 1 to 100),
// keys each before the next, every child of an internal node present, and
// its keys within the range its parent gives it. The order and the children
// are checked once after the node is read (the tree's changes keep them),
// the count and the range at every visit. Nodes under the least count of
// 50 pass: an erase abandoned on a dangling neighbour leaves one.
template <class Node>
void CheckNode(Node* n, bool rootLeaf, const KeyRange& range) {
  constexpr bool internal = std::is_same_v<Node, InternalNode>;
  // Erasing the last entry of a tree that is a single leaf keeps the leaf, so a count of 0 is
  // accepted for a root leaf and nowhere else.
  const int32 least = internal || !rootLeaf ? 1 : 0;
  if (n->count < least || n->count > kCapacity) Damaged("B+tree node: count out of range for its place");
  // An empty root leaf has no first or last entry for the tests below to read.
  if (n->count == 0) return;
  const TypeOps& k = *n->types.keyOps;
  if (!n->checked) {
    for (int32 i = 1; i < n->count; ++i) {
      // Before is strict: UpperBound over the single entry b gives 0 only if a sorts ahead of it,
      // and 1 if they are equal. Two equal neighbours are therefore refused like a descending
      // pair.
      if (!Before(k, n->Entry(i - 1), n->Entry(i))) Damaged("B+tree node: keys out of order");
    }
    if constexpr (internal) {
      if (!n->firstChild.IsSet()) Damaged("B+tree node: a child missing");
      for (int32 i = 0; i < n->count; ++i) {
        if (!n->ChildOfEntry(i).IsSet()) Damaged("B+tree node: a child missing");
      }
    }
    // Set only once all the tests above have passed, so a node that failed is tested again at the
    // next visit. Deserialise clears it.
    n->checked = true;
  }
  // Low is inclusive and high exclusive: between separators 10 and 20, a first key of 10 passes
  // and a last key of 20 does not. The searches agree, since UpperBound sends a key equal to a
  // separator to the child on its right.
  if (range.low != nullptr && Before(k, n->Entry(0), range.low)) Damaged("B+tree node: a key before its range");
  if (range.high != nullptr && !Before(k, n->Entry(n->count - 1), range.high))
    Damaged("B+tree node: a key beyond its range");
}

// The node of a reference, checked for its place.
template <class Node>
Node* Bound(const PrefBase& p, const BPlusTreeTypes& treeTypes, bool rootLeaf, const KeyRange& range) {
  Node* n = NodeOf<Node>(p, treeTypes);
  CheckNode(n, rootLeaf, range);
  return n;
}

// The range of child i of a node whose own range is given.
KeyRange ChildRange(const InternalNode* n, int32 i, const KeyRange& range) {
  // With separators 10, 20 and 30, child 0 runs from the node's own low to 10, child 2 from 20 to
  // 30, and child 3 from 30 to the node's high. The bounds are pointers into n's entries, not
  // copies, so they hold only until those entries move or change.
  return {i > 0 ? n->Entry(i - 1) : range.low, i < n->count ? n->Entry(i) : range.high};
}

// Registers the node with the collector at once, so one that never gets linked, as when SplitLeaf
// fails, needs no delete.
template <class Node>
Node* NewNode(const BPlusTreeTypes& types) {
  Node* n = new Node(types);
  RegisterGcObject(n->AsIObject());
  return n;
}

template <class Node>
PrefBase RefTo(Node* n) {
  return PrefBase(n->AsIPersistable());
}

}  // namespace

// ---------------------------------------------------------------------------
// Types

void BPlusTreeTypes::Resolve() {
  // A leafEntrySize of 0 marks the layout as not worked out yet, which can be so even when keyOps
  // is already given.
  if (keyOps != nullptr && leafEntrySize != 0) return;
  if (keyOps == nullptr) {
    PSpace* space = GetThreadPSpace();
    Require(space != nullptr, "BPlusTree : no persistent space to resolve the key and value types in");
    keyOps = space->GetPersistStore()->GetTypeOps(keyId).ops;
    // A valueId of 0 means that entries have no value: the tree is a set and valueOps stays null.
    valueOps = valueId == 0 ? nullptr : space->GetPersistStore()->GetTypeOps(valueId).ops;
  }
  const TypeOps& k = *keyOps;
  if (k.size <= 0 || !k.Equal || !k.LowerBound || !k.UpperBound || !k.ConstructN || !k.CopyConstructN || !k.AssignN ||
      !k.DestructN || !k.SerialiseN || !k.DeserialiseN) {
    // Cleared so that the early return at the top cannot take the refused type for a resolved one.
    keyOps = nullptr;
    throw ProgrammingErrorException("BPlusTree : the key type has no order or lacks operations a key needs");
  }
  if (valueOps != nullptr) {
    const TypeOps& v = *valueOps;
    if (v.size <= 0 || !v.ConstructN || !v.CopyConstructN || !v.AssignN || !v.DestructN || !v.SerialiseN ||
        !v.DeserialiseN) {
      keyOps = nullptr;
      throw ProgrammingErrorException("BPlusTree : the value type lacks operations a value needs");
    }
    // For a key of 4 bytes and a value of 8, the value goes to offset 8 and the entry takes 16
    // bytes. Rounding the whole entry keeps key and value aligned in each later slot too.
    valueOffset = RoundUp(k.size, AlignmentOfSize(v.size));
    const int32 align = std::max(AlignmentOfSize(k.size), AlignmentOfSize(v.size));
    leafEntrySize = RoundUp(valueOffset + v.size, align);
  } else {
    valueOffset = k.size;
    leafEntrySize = k.size;
  }
  // An internal entry is a key and a child reference, with no value. A key of 12 bytes puts the
  // reference at offset 16.
  prefOffset = RoundUp(k.size, 8);
  internalEntrySize = prefOffset + static_cast<int32>(sizeof(PrefBase));
}

void BPlusTreeTypes::EnsureIds() {
  // A keyId of 0 means no id has been assigned. The store then supplies ids from the type
  // descriptions, which needs a persistent space on the current thread.
  if (keyId != 0) return;
  Require(keyOps != nullptr, "BPlusTree : written before its types were known");
  Require(keyDescription != nullptr && (valueOps == nullptr || valueDescription != nullptr),
          "BPlusTree : a tree made without ids has no type descriptions to take them from");
  PersistStore* store = RequireThreadPSpace("BPlusTree::Serialise").GetPersistStore();
  keyId = store->GetTypeOpsId(*keyDescription, keyOps);
  if (valueOps != nullptr) valueId = store->GetTypeOpsId(*valueDescription, valueOps);
}

bool BPlusTreeTypes::Matches(const BPlusTreeTypes& o) const {
  // Ids decide when both sides have them. Otherwise only the sizes are compared, which is enough
  // to show that both lay their entries out alike but not that the types are the same.
  if (keyId != 0 && o.keyId != 0) return keyId == o.keyId && valueId == o.valueId;
  const auto sizeOf = [](const TypeOps* t) { return t ? t->size : 0; };
  return sizeOf(keyOps) == sizeOf(o.keyOps) && sizeOf(valueOps) == sizeOf(o.valueOps);
}

// ---------------------------------------------------------------------------
// Entries

NodeEntries::~NodeEntries() { ::operator delete(data_, std::align_val_t(alignof(std::max_align_t))); }

// Allocates room for kCapacity entries at once, so a node's buffer does not grow as entries
// arrive. An existing buffer is kept whatever entrySize says; the overload below replaces one of
// another size first.
void NodeEntries::Reserve(int32 entrySize) {
  if (data_ != nullptr) return;
  const std::size_t bytes = static_cast<std::size_t>(entrySize) * kCapacity;
  data_ = static_cast<octet*>(::operator new(bytes, std::align_val_t(alignof(std::max_align_t))));
  std::memset(data_, 0, bytes);
}

void NodeEntries::Reserve(int32 entrySize, int32 heldSize) {
  if (heldSize != 0 && heldSize != entrySize) {
    ::operator delete(data_, std::align_val_t(alignof(std::max_align_t)));
    // Null makes the call below allocate, and keeps the destructor from freeing the old buffer a
    // second time if that allocation throws.
    data_ = nullptr;
  }
  Reserve(entrySize);
}

// ---------------------------------------------------------------------------
// Nodes

template <class Final>
AnyInterface BPlusTreeNode<Final>::QueryInterface(const ReflectedInterface& i) {
  return gen::QueryInterface<Final, IPersistable>(static_cast<Final*>(this), i);
}

// QueryInterface is defined in this source file, so it has to be instantiated here for both node
// classes.
template class BPlusTreeNode<LeafNode>;
template class BPlusTreeNode<InternalNode>;

// ---------------------------------------------------------------------------
// Iterators

// A chain of leaves that ends before the tree's last leaf leaves an
// iterator at no entry, short of the end: it is refused there.
void* BPlusTreeIterator::Key() const {
  if (index < 0 || index >= leaf->count) Damaged("B+tree: no entry where the leaves lead");
  return leaf->Entry(index);
}

void* BPlusTreeIterator::Value() const {
  if (index < 0 || index >= leaf->count) Damaged("B+tree: no entry where the leaves lead");
  return leaf->ValueAt(index);
}

// A leaf reached through the links of another is never the root: it holds
// entries.
BPlusTreeIterator& BPlusTreeIterator::operator++() {
  // The end is the position at count in the last leaf. Were the chain to stop at some other leaf,
  // a loop waiting for end() would step on without limit; this stops it.
  if (index >= leaf->count && !leaf->next.IsSet()) Damaged("B+tree: the leaves end before the last leaf");
  ++index;
  // Past the last entry the iterator moves to entry 0 of the next leaf: from index 49 of 50 it
  // goes to 0 there. In a leaf without a next it stays at count, which is what end() returns.
  if (index >= leaf->count && leaf->next.IsSet()) {
    leaf = Bound<LeafNode>(leaf->next, leaf->types, false, {});
    index = 0;
  }
  return *this;
}

// At entry 0 the index becomes the previous leaf's count and is then lowered to its last entry.
// Stepping back from the tree's first entry gives -1, which Key and Value refuse.
BPlusTreeIterator& BPlusTreeIterator::operator--() {
  if (index == 0 && leaf->prev.IsSet()) {
    leaf = Bound<LeafNode>(leaf->prev, leaf->types, false, {});
    index = leaf->count;
  }
  --index;
  return *this;
}

// ---------------------------------------------------------------------------
// Leaves

LeafNode::LeafNode(const BPlusTreeTypes& t) : BPlusTreeNode(t) { entries.Reserve(types.leafEntrySize); }

LeafNode::~LeafNode() {
  // Keys and values are interleaved in the buffer, so each DestructN walks one column of count
  // items with the entry size as its stride.
  if (count == 0 || types.keyOps == nullptr) return;
  types.keyOps->DestructN(Entry(0), types.leafEntrySize, count);
  if (types.valueOps) types.valueOps->DestructN(ValueAt(0), types.leafEntrySize, count);
}

void LeafNode::VisitObjects(IObjectVisitor& v) {
  prev.VisitPref(v);
  next.VisitPref(v);
  // Without resolved operations the entries cannot be walked. Unlike VisitPrefs, this does not
  // resolve them.
  if (count == 0 || types.keyOps == nullptr) return;
  if (types.keyOps->VisitObjects) types.keyOps->VisitObjects(v, Entry(0), types.leafEntrySize, count);
  if (types.valueOps && types.valueOps->VisitObjects)
    types.valueOps->VisitObjects(v, ValueAt(0), types.leafEntrySize, count);
}

// The links prev and next are not shown to the visitor, so going by VisitPrefs a leaf is reached
// from its parent and not from its neighbours.
void LeafNode::VisitPrefs(IPrefVisitor& v) {
  if (count == 0) return;
  types.Resolve();
  if (types.keyOps->VisitPrefs) types.keyOps->VisitPrefs(v, Entry(0), types.leafEntrySize, count);
  if (types.valueOps && types.valueOps->VisitPrefs)
    types.valueOps->VisitPrefs(v, ValueAt(0), types.leafEntrySize, count);
}

void LeafNode::Serialise(Archive& ar) {
  WriteHeader(ar, types);
  SerialisePref(ar, prev);
  SerialisePref(ar, next);
  WriteCount(ar, count);
  if (count == 0) return;
  // All keys are written first, then all values. Deserialise reads them back in that order.
  types.keyOps->SerialiseN(ar, Entry(0), types.leafEntrySize, count);
  if (types.valueOps) types.valueOps->SerialiseN(ar, ValueAt(0), types.leafEntrySize, count);
}

InputArchive LeafNode::Deserialise(InputArchive in) {
  // What the node held goes first, with the types it was made with.
  if (count > 0 && types.keyOps != nullptr) {
    types.keyOps->DestructN(Entry(0), types.leafEntrySize, count);
    if (types.valueOps) types.valueOps->DestructN(ValueAt(0), types.leafEntrySize, count);
  }
  // From here the buffer counts as empty, so a failure while reading the header or links leaves
  // the destructor nothing to destroy twice.
  count = 0;
  checked = false;
  // Taken before ReadHeader unresolves the types; Reserve compares it with the new entry size to
  // decide whether the buffer can stay.
  const int32 oldSize = types.leafEntrySize;
  int32 schema = 0;
  in = ReadHeader(in, schema, types);
  prev.ClearCache();
  next.ClearCache();
  in = DeserialisePref(DeserialisePref(in, prev), next);
  int32 n = 0;
  in = ReadCount(in, schema, n);
  CheckNodeCount(n);
  types.Resolve();
  entries.Reserve(types.leafEntrySize, oldSize);
  if (n == 0) return in;
  types.keyOps->ConstructN(Entry(0), types.leafEntrySize, n);
  if (types.valueOps) types.valueOps->ConstructN(ValueAt(0), types.leafEntrySize, n);
  // Set after the entries are constructed and before they are read: if DeserialiseN throws, the
  // destructor still destroys the constructed keys and values.
  count = n;
  in = types.keyOps->DeserialiseN(in, Entry(0), types.leafEntrySize, n);
  if (types.valueOps) in = types.valueOps->DeserialiseN(in, ValueAt(0), types.leafEntrySize, n);
  return in;
}

// ---------------------------------------------------------------------------
// Internal nodes

InternalNode::InternalNode(const BPlusTreeTypes& t) : BPlusTreeNode(t) { entries.Reserve(types.internalEntrySize); }

InternalNode::~InternalNode() {
  // Only the keys are destructed; the child references go with the buffer as plain bytes.
  if (count == 0 || types.keyOps == nullptr) return;
  types.keyOps->DestructN(Entry(0), types.internalEntrySize, count);
}

void InternalNode::VisitObjects(IObjectVisitor& v) {
  firstChild.VisitPref(v);
  if (count == 0 || types.keyOps == nullptr) return;
  if (types.keyOps->VisitObjects) types.keyOps->VisitObjects(v, Entry(0), types.internalEntrySize, count);
  for (int32 i = 0; i < count; ++i) ChildOfEntry(i).VisitPref(v);
}

void InternalNode::VisitPrefs(IPrefVisitor& v) {
  // A node with n entries has n + 1 children: firstChild lies before entry 0, and the child of
  // entry i holds the keys from entry i on. That is why it is visited even when count is 0.
  v.VisitPref(firstChild);
  if (count == 0) return;
  types.Resolve();
  if (types.keyOps->VisitPrefs) types.keyOps->VisitPrefs(v, Entry(0), types.internalEntrySize, count);
  for (int32 i = 0; i < count; ++i) v.VisitPref(ChildOfEntry(i));
}

void InternalNode::Serialise(Archive& ar) {
  WriteHeader(ar, types);
  SerialisePref(ar, firstChild);
  WriteCount(ar, count);
  if (count == 0) return;
  types.keyOps->SerialiseN(ar, Entry(0), types.internalEntrySize, count);
  for (int32 i = 0; i < count; ++i) SerialisePref(ar, ChildOfEntry(i));
}

InputArchive InternalNode::Deserialise(InputArchive in) {
  if (count > 0 && types.keyOps != nullptr) types.keyOps->DestructN(Entry(0), types.internalEntrySize, count);
  count = 0;
  checked = false;
  const int32 oldSize = types.internalEntrySize;
  int32 schema = 0;
  in = ReadHeader(in, schema, types);
  firstChild.ClearCache();
  in = DeserialisePref(in, firstChild);
  int32 n = 0;
  in = ReadCount(in, schema, n);
  CheckNodeCount(n);
  types.Resolve();
  entries.Reserve(types.internalEntrySize, oldSize);
  if (n == 0) return in;
  types.keyOps->ConstructN(Entry(0), types.internalEntrySize, n);
  // The buffer may still hold the bytes of earlier references, so each slot gets a fresh PrefBase
  // before DeserialisePref reads into it.
  for (int32 i = 0; i < n; ++i) new (&ChildOfEntry(i)) PrefBase();
  count = n;
  in = types.keyOps->DeserialiseN(in, Entry(0), types.internalEntrySize, n);
  for (int32 i = 0; i < n; ++i) in = DeserialisePref(in, ChildOfEntry(i));
  return in;
}

// ---------------------------------------------------------------------------
// The tree

// A separator on its way up: a key in a buffer of its own (on the stack up
// to 256 bytes) and a reference to the node on its right. An unused one is
// destroyed.
struct BPlusTree::Separator {
  explicit Separator(const TypeOps& keyOps) : ops(keyOps) {
    key = keyOps.size <= static_cast<int32>(sizeof(small)) ? small : static_cast<octet*>(std::malloc(keyOps.size));
    if (key == nullptr) throw std::bad_alloc();
  }
  ~Separator() {
    if (live) ops.DestructN(key, 0, 1);
    if (key != small) std::free(key);
  }
  Separator(const Separator&) = delete;
  Separator& operator=(const Separator&) = delete;

  const TypeOps& ops;
  alignas(std::max_align_t) octet small[256];
  octet* key;
  PrefBase child;
  // True while key holds a constructed key that this object must destroy. Whoever moves the bytes
  // out clears it, or the key would be destroyed twice.
  bool live = false;
};

// One level of an erasure: the node, where it hangs in its parent, and the
// step of the parent (null at the root); neighbours and ancestors are found
// from these when needed.
struct BPlusTree::EraseStep {
  void* node = nullptr;
  InternalNode* parent = nullptr;
  int32 indexInParent = 0;
  // Points to a step on the stack of the calling EraseIn, so it is valid only during the deeper
  // call.
  const EraseStep* up = nullptr;
  // The keys the node may hold.
  KeyRange range;
};

namespace {

// What EraseIn tells the level above: nothing found, nothing to remove there, the node itself
// emptied into its left neighbour, or its right neighbour emptied into it. The last two make the
// parent drop an entry.
enum EraseResult : int { kNotFound = -1, kKept = 0, kSelfRemoved = 1, kRightRemoved = 2 };

}  // namespace

BPlusTree::BPlusTree(const BPlusTreeTypes& types) : types_(types) {}

BPlusTree::BPlusTree(BPlusTree& source)
    : PersistableMixin<BPlusTree, IObjectBaseMixin<BPlusTree>>(), types_(source.GetTypes()) {
  InsertFrom(source);
}

// Walks the source in key order and inserts each entry, so this tree builds nodes of its own and
// shares none with the source.
void BPlusTree::InsertFrom(BPlusTree& source) {
  int32 entries = 0;
  for (iterator i = source.begin(), e = source.end(); !(i == e); ++i) {
    // A leaf chain that runs in a circle never reaches end(); counting against size_ ends the
    // walk.
    if (++entries > source.size_) Damaged("B+tree: its leaves hold more entries than its size");
    Insert(i.Key());
  }
}

BPlusTreeTypes& BPlusTree::GetTypes() {
  types_.Resolve();
  return types_;
}

namespace {

// Whether a tree's key or value type (its operations and its store id, 0
// for none) is the declared one.
bool IsDeclaredType(const TypeOps* ops, TypeOpsId id, const TypeOps* declared,
                    const ReflectionByteCodeValue* description) {
  // One type can have more than one operations object, so differing pointers do not settle it.
  // Next comes the description stored under the tree's id, and last the operations that the
  // declared byte code leads to.
  if (ops == declared) return true;
  if (ops == nullptr || declared == nullptr || description == nullptr) return false;
  if (PSpace* space = GetThreadPSpace(); space != nullptr && id != 0) {
    const BcTypeOps stored = space->GetPersistStore()->GetTypeOps(id);
    if (stored.description != nullptr && *stored.description == *description) return true;
  }
  return GetTypeOpsFromByteCode(description->GetByteCode()) == ops;
}

}  // namespace

void BPlusTree::CheckDeclaredTypes(const TypeOps* keyOps, const TypeOps* valueOps,
                                   const ReflectionByteCodeValue* keyDescription,
                                   const ReflectionByteCodeValue* valueDescription) {
  // A pair of operations that passed once is remembered, so repeated calls from the same kind of
  // holder cost two comparisons. Deserialise forgets it, as the tree may then have other types.
  if (declaredKeyOps_ != nullptr && keyOps == declaredKeyOps_ && valueOps == declaredValueOps_) return;
  types_.Resolve();
  // The middle condition refuses a set where a map is declared, and the reverse.
  if (!IsDeclaredType(types_.keyOps, types_.keyId, keyOps, keyDescription) ||
      (types_.valueOps == nullptr) != (valueOps == nullptr) ||
      (valueOps != nullptr && !IsDeclaredType(types_.valueOps, types_.valueId, valueOps, valueDescription)))
    Damaged("B+tree of other key or value types than its holder declares");
  declaredKeyOps_ = keyOps;
  declaredValueOps_ = valueOps;
}

BPlusTree& BPlusTree::operator=(BPlusTree& source) {
  if (&source == this) return *this;
  // The copy is built in full before anything here changes: if reading the source or inserting
  // fails, this tree keeps its contents.
  BPlusTree copy(source.GetTypes());
  copy.InsertFrom(source);
  const ptr<IPersistable> self = AsIPersistable();
  const bool persistent = !GetOid(self).IsNull();
  // The old nodes of a persistent tree have to be deleted from the store. This must precede the
  // swaps, after which root_ leads to the new nodes.
  if (persistent && root_.IsSet()) {
    if (const ptr<IPersistable> oldRoot = DerefPref(root_)) AsyncPermanentlyDeleteSubTree(oldRoot);
  }
  std::swap(size_, copy.size_);
  std::swap(firstLeaf_, copy.firstLeaf_);
  std::swap(lastLeaf_, copy.lastLeaf_);
  std::swap(root_, copy.root_);
  std::swap(height_, copy.height_);
  if (persistent) {
    MarkDirty(self);
    if (root_.IsSet()) DeclareReachable(self, DerefPref(root_), true);
  }
  return *this;
}

BPlusTree::iterator BPlusTree::begin() {
  // A height of -1 means that there is no node at all. begin and end then both return a default
  // iterator, so a loop over the tree ends at once.
  if (height_ < 0) return iterator{};
  types_.Resolve();
  // Only at height 0 is the first leaf also the root and allowed to be empty; begin and end then
  // both stand at index 0 of it.
  return iterator{Bound<LeafNode>(firstLeaf_, types_, height_ == 0, {}), 0};
}

BPlusTree::iterator BPlusTree::end() {
  if (height_ < 0) return iterator{};
  types_.Resolve();
  LeafNode* last = Bound<LeafNode>(lastLeaf_, types_, height_ == 0, {});
  return iterator{last, last->count};
}

// Returns the leaf whose range takes the key, whether or not the key is in it. path receives the
// internal nodes from the root down, one for each level, for an insertion to walk back up; null
// means the caller does not need them. The tree must have a root.
LeafNode* BPlusTree::DescendToLeaf(const void* key, InternalNode** path) {
  InternalNode* nodes[kMaxHeight];
  if (path == nullptr) path = nodes;
  const PrefBase* p = &root_;
  KeyRange range;
  const TypeOps& k = *types_.keyOps;
  for (int32 d = 0; d < height_; ++d) {
    InternalNode* n = Bound<InternalNode>(*p, types_, false, range);
    if (std::find(path, path + d, n) != path + d) Damaged("B+tree: a node under itself");
    path[d] = n;
    // The number of separators not after the key, which is also the child's index. With separators
    // 10 and 20, key 20 gives 2 and so the child holding keys from 20 on; key 15 gives 1.
    const ssize32 i = k.UpperBound(n->Entry(0), types_.internalEntrySize, n->count, key);
    if (i < 0 || i > n->count) Damaged("B+tree: a search outside its node");
    range = ChildRange(n, i, range);
    p = &n->Child(i);
  }
  return Bound<LeafNode>(*p, types_, height_ == 0, range);
}

BPlusTree::iterator BPlusTree::Find(const void* key) {
  if (height_ < 0) return end();
  types_.Resolve();
  LeafNode* leaf = DescendToLeaf(key, nullptr);
  const TypeOps& k = *types_.keyOps;
  // c entries are not after the key, so only entry c - 1 can equal it. In 10, 20, 30 the key 20
  // gives c = 2 and entry 1; the key 5 gives 0, where there is no entry to compare.
  const ssize32 c = k.UpperBound(leaf->Entry(0), types_.leafEntrySize, leaf->count, key);
  if (c > 0 && k.Equal(leaf->Entry(c - 1), key)) return iterator{leaf, c - 1};
  return end();
}

void* BPlusTree::FindValue(const void* key) {
  const iterator i = Find(key);
  // Covers both forms of end(): no leaf for a tree without nodes, and index == count otherwise.
  return i.leaf == nullptr || i.index >= i.leaf->count ? nullptr : i.Value();
}

void BPlusTree::GiveOids(ptr<IPersistable> node, void* entry, bool leaf) {
  // Runs the allocating visitor over the references of one entry just placed in a node: those in
  // its key, and those in its value or its child reference. A node without an OID or a space is
  // left alone. Stride 0 and count 1 address the single entry.
  const OID oid = GetOid(node);
  if (oid.IsNull()) return;
  PSpace* space = GetAssociatedPSpace(orvo::AsIObject(node));
  if (space == nullptr) return;
  AllocateOidsReachablePrefVisitor v(*space, oid.low);
  if (types_.keyOps->VisitPrefs) types_.keyOps->VisitPrefs(v, entry, 0, 1);
  if (leaf) {
    if (types_.valueOps && types_.valueOps->VisitPrefs)
      types_.valueOps->VisitPrefs(v, static_cast<octet*>(entry) + types_.valueOffset, 0, 1);
  } else {
    v.VisitPref(*reinterpret_cast<PrefBase*>(static_cast<octet*>(entry) + types_.prefOffset));
  }
}

std::pair<BPlusTree::iterator, bool> BPlusTree::InsertKey(const void* key) {
  types_.Resolve();
  const ptr<IPersistable> self = AsIPersistable();
  if (height_ < 0) {
    // The first insertion makes an empty leaf that is root, first and last leaf at once; the
    // general path below then fills it.
    LeafNode* leaf = NewNode<LeafNode>(types_);
    firstLeaf_ = lastLeaf_ = root_ = RefTo(leaf);
    height_ = 0;
    MarkDirty(self);
    DeclareReachable(self, leaf->AsIPersistable(), true);
  }
  InternalNode* path[kMaxHeight];
  LeafNode* leaf = DescendToLeaf(key, path);
  const TypeOps& k = *types_.keyOps;
  const int32 e = types_.leafEntrySize;
  // The first entry not before the key, which is both where an equal key would be and where a new
  // one goes. In 10, 20, 30 the key 25 gives 2.
  const ssize32 b = k.LowerBound(leaf->Entry(0), e, leaf->count, key);
  if (b < leaf->count && k.Equal(leaf->Entry(b), key)) return {iterator{leaf, b}, false};

  // Counted before the entry exists; a failing constructor, here or in SplitLeaf, takes it back.
  ++size_;
  MarkDirty(self);
  const auto construct = [&](octet* at) {
    k.CopyConstructN(at, 0, key, 0, 1);
    if (types_.valueOps) {
      try {
        // If the value cannot be constructed, the key beside it is already alive and must be
        // destroyed before the exception goes on.
        types_.valueOps->ConstructN(at + types_.valueOffset, 0, 1);
      } catch (...) {
        k.DestructN(at, 0, 1);
        throw;
      }
    }
  };
  if (leaf->count < kCapacity) {
    // Constructed aside first: a failing constructor leaves the leaf as it was.
    alignas(std::max_align_t) octet scratch[512];
    octet* tmp = e <= static_cast<int32>(sizeof(scratch)) ? scratch : static_cast<octet*>(std::malloc(e));
    try {
      construct(tmp);
    } catch (...) {
      if (tmp != scratch) std::free(tmp);
      --size_;
      throw;
    }
    // Entries are shifted as raw bytes with no constructor or destructor run, so key and value
    // types must tolerate being relocated that way.
    std::memmove(leaf->Entry(b + 1), leaf->Entry(b), static_cast<std::size_t>(leaf->count - b) * e);
    std::memcpy(leaf->Entry(b), tmp, e);
    // Only the memory is released. The key and value now live in the leaf and must not be
    // destructed here.
    if (tmp != scratch) std::free(tmp);
    ++leaf->count;
    MarkDirty(leaf->AsIPersistable());
    GiveOids(leaf->AsIPersistable(), leaf->Entry(b), true);
    return {iterator{leaf, b}, true};
  }

  Separator sep(k);
  iterator where;
  SplitLeaf(leaf, b, key, sep, where);
  // Each split leaves a live separator for the level above. The first node with room takes it and
  // ends the loop; if one is still live after path[0], the root itself was split.
  for (int32 d = height_ - 1; d >= 0 && sep.live; --d) InsertIntoInternal(path[d], sep);
  if (sep.live) {
    InternalNode* root = NewNode<InternalNode>(types_);
    // The old root becomes the child left of the only separator, and the node split off from it
    // the one on the right. All leaves get one level deeper together.
    root->firstChild = root_;
    std::memcpy(root->Entry(0), sep.key, k.size);
    root->ChildOfEntry(0) = sep.child;
    sep.live = false;
    root->count = 1;
    root_ = RefTo(root);
    ++height_;
    MarkDirty(self);
    DeclareReachable(self, root->AsIPersistable(), true);
  }
  return {where, true};
}

void BPlusTree::SplitLeaf(LeafNode* leaf, int32 b, const void* key, Separator& sep, iterator& where) {
  const TypeOps& k = *types_.keyOps;
  const int32 e = types_.leafEntrySize;
  // The leaf after, bound before anything changes: a dangling link leaves
  // the tree as it was.
  LeafNode* after = leaf->next.IsSet() ? NodeOf<LeafNode>(leaf->next, types_) : nullptr;
  if (after == leaf) Damaged("B+tree: a leaf linked to itself");
  LeafNode* right = NewNode<LeafNode>(types_);
  // The new entry first, in the new leaf's free tail: a failing constructor
  // leaves the tree as it was (the new leaf is garbage).
  octet* fresh = right->Entry(kCapacity - 1);
  try {
    k.CopyConstructN(fresh, 0, key, 0, 1);
    if (types_.valueOps) {
      try {
        types_.valueOps->ConstructN(fresh + types_.valueOffset, 0, 1);
      } catch (...) {
        k.DestructN(fresh, 0, 1);
        throw;
      }
    }
  } catch (...) {
    --size_;
    throw;
  }
  alignas(std::max_align_t) octet scratch[512];
  octet* tmp = e <= static_cast<int32>(sizeof(scratch)) ? scratch : static_cast<octet*>(std::malloc(e));
  if (tmp == nullptr) throw std::bad_alloc();
  // The entry leaves the new leaf as raw bytes. What remains in its last slot lies beyond the
  // final count of 51 and is never destroyed there.
  std::memcpy(tmp, fresh, e);

  // Links: the new leaf goes after the old one.
  right->prev = RefTo(leaf);
  right->next = leaf->next;
  if (after != nullptr) {
    after->prev = RefTo(right);
    MarkDirty(after->AsIPersistable());
  } else {
    lastLeaf_ = RefTo(right);
  }
  leaf->next = RefTo(right);

  LeafNode* holder;
  int32 at;
  // The 101 entries are shared out as 50 and 51. For b = 70 the new leaf gets old entries 50 to
  // 69, the new one at 20, then old 70 to 99. For b = 10 it gets old 49 to 99, while old 10 to 48
  // move up one place in the old leaf to make room.
  if (b > 49) {
    std::memcpy(right->Entry(0), leaf->Entry(50), static_cast<std::size_t>(b - 50) * e);
    std::memcpy(right->Entry(b - 50), tmp, e);
    std::memcpy(right->Entry(b - 50 + 1), leaf->Entry(b), static_cast<std::size_t>(kCapacity - b) * e);
    holder = right;
    at = b - 50;
  } else {
    std::memcpy(right->Entry(0), leaf->Entry(49), static_cast<std::size_t>(51) * e);
    std::memmove(leaf->Entry(b + 1), leaf->Entry(b), static_cast<std::size_t>(49 - b) * e);
    std::memcpy(leaf->Entry(b), tmp, e);
    holder = leaf;
    at = b;
  }
  if (tmp != scratch) std::free(tmp);
  // The bytes past the new count now belong to the right leaf, so lowering the count without
  // destructing them is what hands them over.
  leaf->count = 50;
  right->count = 51;
  MarkDirty(leaf->AsIPersistable());
  MarkDirty(right->AsIPersistable());
  DeclareReachable(leaf->AsIPersistable(), right->AsIPersistable(), true);
  GiveOids(holder->AsIPersistable(), holder->Entry(at), true);
  where = iterator{holder, at};

  // The separator is a copy of the right leaf's first key, not a move: the leaf keeps its entry,
  // and the separator remains a valid bound even after that key is erased.
  k.CopyConstructN(sep.key, 0, right->Entry(0), 0, 1);
  sep.live = true;
  sep.child = RefTo(right);
}

bool BPlusTree::InsertIntoInternal(InternalNode* node, Separator& sep) {
  const TypeOps& k = *types_.keyOps;
  const int32 e = types_.internalEntrySize;
  // The separator's place among the keys. Its child lies to its right, so key and reference go
  // into the same entry.
  const ssize32 p = k.LowerBound(node->Entry(0), e, node->count, sep.key);
  const auto place = [&](InternalNode* n, int32 at) {
    std::memcpy(n->Entry(at), sep.key, k.size);
    n->ChildOfEntry(at) = sep.child;
    // The key's bytes now belong to the node, so the separator must not destroy them.
    sep.live = false;
  };
  if (node->count < kCapacity) {
    std::memmove(node->Entry(p + 1), node->Entry(p), static_cast<std::size_t>(node->count - p) * e);
    place(node, p);
    ++node->count;
    MarkDirty(node->AsIPersistable());
    GiveOids(node->AsIPersistable(), node->Entry(p), false);
    return false;
  }
  InternalNode* right = NewNode<InternalNode>(types_);
  InternalNode* holder;
  int32 at;
  // Of 101 entries 50 stay, one goes up and 50 go right. For p = 70 the new node gets old entries
  // 51 to 69, the separator at 19, then old 70 to 99, and old entry 50 goes up.
  if (p > 50) {
    std::memcpy(right->Entry(0), node->Entry(51), static_cast<std::size_t>(p - 51) * e);
    place(right, p - 51);
    std::memcpy(right->Entry(p - 51 + 1), node->Entry(p), static_cast<std::size_t>(kCapacity - p) * e);
    node->count = 51;
    holder = right;
    at = p - 51;
  } else {
    // For p = 10 old entries 10 to 49 move to 11 to 50, so old 49 goes up. For p = 50 nothing
    // moves and the incoming separator itself lands in slot 50 and goes up.
    std::memcpy(right->Entry(0), node->Entry(50), static_cast<std::size_t>(50) * e);
    std::memmove(node->Entry(p + 1), node->Entry(p), static_cast<std::size_t>(50 - p) * e);
    place(node, p);
    node->count = 51;
    holder = node;
    at = p;
  }
  right->count = 50;
  // Entry 50 of the old node moves up: its child heads the new node.
  right->firstChild = node->ChildOfEntry(50);
  // The key moves out by its bytes and is cut off by the count of 50 below. Unlike a leaf split,
  // no copy stays in the node.
  std::memcpy(sep.key, node->Entry(50), k.size);
  sep.child = RefTo(right);
  sep.live = true;
  node->count = 50;
  MarkDirty(node->AsIPersistable());
  MarkDirty(right->AsIPersistable());
  DeclareReachable(node->AsIPersistable(), right->AsIPersistable(), true);
  // In slot 50 the new entry has already gone up again and is no longer part of this node.
  if (!(holder == node && at == 50)) GiveOids(holder->AsIPersistable(), holder->Entry(at), false);
  return true;
}

std::pair<BPlusTree::iterator, bool> BPlusTree::Insert(const void* entry) {
  auto [where, inserted] = InsertKey(entry);
  if (inserted && types_.valueOps) {
    // InsertKey built a default value, which now takes the one from the given entry; that entry
    // must therefore be laid out like a leaf entry. For a key already present nothing is assigned
    // and the old value stays.
    types_.valueOps->AssignN(where.Value(), 0, static_cast<const octet*>(entry) + types_.valueOffset, 0, 1);
    MarkDirty(where.leaf->AsIPersistable());
    // InsertKey did this for the default value; the assigned one may bring new references.
    GiveOids(where.leaf->AsIPersistable(), where.Key(), true);
  }
  return {where, inserted};
}

void* BPlusTree::operator[](const void* key) {
  const iterator where = InsertKey(key).first;
  // The caller may write through the returned pointer, so the leaf is marked even when the key was
  // there before. The pointer holds only until entries move in a later insertion or erasure.
  MarkDirty(where.leaf->AsIPersistable());
  return where.Value();
}

// ---- erasure

namespace {

// The neighbour on one side of the node of a step, checked for its place,
// with the nearest ancestor holding the separator between them and that
// separator's index there; no node at the edges. A neighbour that is also a
// node of the path (from the step `bottom` up) is refused: the tree would
// be changed through two names of one node.
struct Neighbour {
  void* node = nullptr;
  KeyRange range;
  InternalNode* ancestor = nullptr;
  int32 separator = 0;
};

template <class Step>
Neighbour NeighbourOf(const Step& s, int32 level, bool left, const Step& bottom, const BPlusTreeTypes& types) {
  Neighbour out;
  if (s.parent == nullptr) return out;
  InternalNode* p = s.parent;
  const int32 i = s.indexInParent;
  if (i < 0 || i > p->count) Damaged("B+tree: a child index outside its node");
  const PrefBase* ref = nullptr;
  // Under the same parent, child 2 has child 1 on its left across separator 1, and child 3 on its
  // right across separator 2.
  if (left ? i > 0 : i < p->count) {
    out.ancestor = p;
    out.separator = left ? i - 1 : i;
    const int32 at = left ? i - 1 : i + 1;
    out.range = ChildRange(p, at, s.up->range);
    ref = &p->Child(at);
  } else {
    // At the edge of its parent the neighbour is a cousin: the parent's own neighbour is found
    // first, and its last child (going left) or first child (going right) is the one wanted. The
    // separator is the one found higher up.
    const Neighbour above = NeighbourOf(*s.up, level + 1, left, bottom, types);
    if (above.node == nullptr) return out;
    auto* parentNeighbour = static_cast<InternalNode*>(above.node);
    out.ancestor = above.ancestor;
    out.separator = above.separator;
    const int32 at = left ? parentNeighbour->count : 0;
    out.range = ChildRange(parentNeighbour, at, above.range);
    ref = &parentNeighbour->Child(at);
  }
  out.node = level == 0 ? static_cast<void*>(Bound<LeafNode>(*ref, types, false, out.range))
                        : static_cast<void*>(Bound<InternalNode>(*ref, types, false, out.range));
  for (const Step* u = &bottom; u != nullptr; u = u->up) {
    if (u->node == out.node) Damaged("B+tree: a neighbour that is a node of the path");
  }
  return out;
}

int32 CountOf(void* node, int32 level) {
  // A missing neighbour counts as empty, so it can never be chosen as a donor.
  if (node == nullptr) return 0;
  return level == 0 ? static_cast<LeafNode*>(node)->count : static_cast<InternalNode*>(node)->count;
}

}  // namespace

bool BPlusTree::Erase(const void* key) {
  if (height_ < 0) return false;
  types_.Resolve();
  // Held in a member for the recursion, which reads it only on the way down, up to the comparison
  // in the leaf. It is not used after the entry is destroyed.
  eraseKey_ = key;
  EraseStep root;
  root.node = height_ == 0 ? static_cast<void*>(Bound<LeafNode>(root_, types_, true, {}))
                           : static_cast<void*>(Bound<InternalNode>(root_, types_, false, {}));
  return EraseIn(height_, root) != kNotFound;
}

int BPlusTree::EraseIn(int32 level, const EraseStep& s) {
  const TypeOps& k = *types_.keyOps;
  if (level == 0) {
    LeafNode* leaf = static_cast<LeafNode*>(s.node);
    const int32 e = types_.leafEntrySize;
    // The last entry not after the key, or -1 if the key sorts before the whole leaf.
    const ssize32 c = k.UpperBound(leaf->Entry(0), e, leaf->count, eraseKey_) - 1;
    if (c >= leaf->count) Damaged("B+tree: a search outside its node");
    if (c < 0 || !k.Equal(leaf->Entry(c), eraseKey_)) return kNotFound;
    k.DestructN(leaf->Entry(c), 0, 1);
    if (types_.valueOps) types_.valueOps->DestructN(leaf->ValueAt(c), 0, 1);
    std::memmove(leaf->Entry(c), leaf->Entry(c + 1), static_cast<std::size_t>(leaf->count - c - 1) * e);
    --leaf->count;
    --size_;
    MarkDirty(leaf->AsIPersistable());
    MarkDirty(AsIPersistable());
    // A root leaf has no least count and may become empty; the others are refilled once they fall
    // under kMinCount.
    if (height_ == 0 || leaf->count >= kMinCount) return kKept;
    int result = kKept;
    Rebalance(0, s, result);
    return result;
  }

  InternalNode* n = static_cast<InternalNode*>(s.node);
  const int32 e = types_.internalEntrySize;
  const ssize32 i = k.UpperBound(n->Entry(0), e, n->count, eraseKey_);
  if (i < 0 || i > n->count) Damaged("B+tree: a search outside its node");
  EraseStep child;
  child.parent = n;
  child.indexInParent = i;
  child.up = &s;
  child.range = ChildRange(n, i, s.range);
  child.node = level == 1 ? static_cast<void*>(Bound<LeafNode>(n->Child(i), types_, false, child.range))
                          : static_cast<void*>(Bound<InternalNode>(n->Child(i), types_, false, child.range));
  for (const EraseStep* u = &s; u != nullptr; u = u->up) {
    if (u->node == child.node) Damaged("B+tree: a node under itself");
  }
  const int r = EraseIn(level - 1, child);
  if (r == kNotFound) return r;
  if (r == kKept) return kKept;
  // The separator of the removed child goes.
  const int32 j = r == kSelfRemoved ? i - 1 : i;
  if (j < 0 || j >= n->count) Damaged("B+tree: a separator outside its node");
  k.DestructN(n->Entry(j), 0, 1);
  std::memmove(n->Entry(j), n->Entry(j + 1), static_cast<std::size_t>(n->count - j - 1) * e);
  --n->count;
  MarkDirty(n->AsIPersistable());
  // The root is exempt from the least count; it is replaced only when no separator is left.
  if (s.parent == nullptr) {
    if (n->count == 0) {
      // The root keeps its only child: the tree loses a level.
      root_ = n->firstChild;
      // The old root must let go of the child before its subtree is deleted, since that child is
      // now the root of the live tree.
      n->firstChild = PrefBase();
      MarkDirty(n->AsIPersistable());
      AsyncPermanentlyDeleteSubTree(n->AsIPersistable());
      --height_;
      MarkDirty(AsIPersistable());
    }
    return kKept;
  }
  if (n->count >= kMinCount) return kKept;
  int result = kKept;
  Rebalance(level, s, result);
  return result;
}

void BPlusTree::Rebalance(int32 level, const EraseStep& s, int& result) {
  const TypeOps& k = *types_.keyOps;
  // Both neighbours are bound before any entry moves. If one cannot be, the exception leaves this
  // node under its least count but the order of the keys intact.
  const Neighbour left = NeighbourOf(s, level, true, s, types_);
  const Neighbour right = NeighbourOf(s, level, false, s, types_);
  if (left.node != nullptr && left.node == right.node) Damaged("B+tree: one node on both sides of another");
  const int32 l = CountOf(left.node, level);
  const int32 r = CountOf(right.node, level);
  const int32 self = CountOf(s.node, level);

  // Neither neighbour can spare an entry, so a merge fits: a node of 49 and one of 50 give 99 in a
  // leaf, and with the separator between them exactly 100 in an internal node.
  if (std::max(l, r) < kMinCount + 1) {
    // Merge under the parent: the right node of the pair empties into the
    // left one and is reported for removal. A node with a neighbour under
    // its parent on neither side hangs from a parent of no entries.
    const bool withLeft = left.node != nullptr && left.ancestor == s.parent;
    if (!withLeft && (right.node == nullptr || right.ancestor != s.parent))
      Damaged("B+tree: a node with no neighbour under its parent");
    // The left node of the pair survives in either case, so the first leaf is never removed and
    // firstLeaf_ needs no update.
    void* a = withLeft ? left.node : s.node;
    void* b = withLeft ? s.node : right.node;
    const int32 sepIndex = withLeft ? left.separator : right.separator;
    if (level == 0) {
      LeafNode* la = static_cast<LeafNode*>(a);
      LeafNode* lb = static_cast<LeafNode*>(b);
      const int32 e = types_.leafEntrySize;
      if (la->count + lb->count > kCapacity) Damaged("B+tree: a merge beyond a node's capacity");
      // The leaf after, bound before anything changes.
      LeafNode* after = lb->next.IsSet() ? NodeOf<LeafNode>(lb->next, types_) : nullptr;
      if (after == la || after == lb) Damaged("B+tree: leaves linked in a circle");
      std::memcpy(la->Entry(la->count), lb->Entry(0), static_cast<std::size_t>(lb->count) * e);
      la->count += lb->count;
      la->next = lb->next;
      if (after != nullptr) {
        after->prev = RefTo(la);
        MarkDirty(after->AsIPersistable());
      } else {
        lastLeaf_ = RefTo(la);
        MarkDirty(AsIPersistable());
      }
      lb->prev = PrefBase();
      lb->next = PrefBase();
      // The entries now live in la; a count left as it was would have them destroyed a second time
      // with lb.
      lb->count = 0;
      MarkDirty(la->AsIPersistable());
      MarkDirty(lb->AsIPersistable());
      AsyncPermanentlyDeleteSubTree(lb->AsIPersistable());
    } else {
      InternalNode* na = static_cast<InternalNode*>(a);
      InternalNode* nb = static_cast<InternalNode*>(b);
      const int32 e = types_.internalEntrySize;
      if (na->count + 1 + nb->count > kCapacity) Damaged("B+tree: a merge beyond a node's capacity");
      if (sepIndex < 0 || sepIndex >= s.parent->count) Damaged("B+tree: a separator outside its node");
      // The separator comes down between the two halves, with the right node's first child as its
      // child. It is copied because EraseIn destroys the parent's entry afterwards.
      k.CopyConstructN(na->Entry(na->count), 0, s.parent->Entry(sepIndex), 0, 1);
      na->ChildOfEntry(na->count) = nb->firstChild;
      std::memcpy(na->Entry(na->count + 1), nb->Entry(0), static_cast<std::size_t>(nb->count) * e);
      na->count += 1 + nb->count;
      nb->count = 0;
      nb->firstChild = PrefBase();
      MarkDirty(na->AsIPersistable());
      MarkDirty(nb->AsIPersistable());
      AsyncPermanentlyDeleteSubTree(nb->AsIPersistable());
    }
    result = withLeft ? kSelfRemoved : kRightRemoved;
    return;
  }

  // Borrow from the fuller neighbour until both hold about as many, through
  // the separator between them.
  const bool fromLeft = l > r;
  const Neighbour& donor = fromLeft ? left : right;
  InternalNode* anc = donor.ancestor;
  const int32 j = donor.separator;
  const int32 dcount = fromLeft ? l : r;
  // With 49 here and 51 there, (49 + 51) / 2 - 49 moves 1 entry; with 100 there it moves 25 and
  // leaves 74 and 75.
  const int32 moves = (self + dcount) / 2 - self;
  if (moves < 1 || moves >= dcount || self + moves > kCapacity) Damaged("B+tree: a borrow beyond a node's bounds");
  if (j < 0 || j >= anc->count) Damaged("B+tree: a separator outside its node");
  if (level == 0) {
    LeafNode* x = static_cast<LeafNode*>(s.node);
    LeafNode* d = static_cast<LeafNode*>(donor.node);
    const int32 e = types_.leafEntrySize;
    LeafNode* rightLeaf = fromLeft ? x : d;
    if (fromLeft) {
      std::memmove(x->Entry(moves), x->Entry(0), static_cast<std::size_t>(x->count) * e);
      std::memcpy(x->Entry(0), d->Entry(d->count - moves), static_cast<std::size_t>(moves) * e);
    } else {
      std::memcpy(x->Entry(x->count), d->Entry(0), static_cast<std::size_t>(moves) * e);
      std::memmove(d->Entry(0), d->Entry(moves), static_cast<std::size_t>(d->count - moves) * e);
    }
    x->count += moves;
    d->count -= moves;
    // Leaves keep their keys, so the separator is overwritten with a copy of the right leaf's new
    // first key, its lower bound from now on.
    k.AssignN(anc->Entry(j), 0, rightLeaf->Entry(0), 0, 1);
    MarkDirty(x->AsIPersistable());
    MarkDirty(d->AsIPersistable());
  } else {
    InternalNode* x = static_cast<InternalNode*>(s.node);
    InternalNode* d = static_cast<InternalNode*>(donor.node);
    const int32 e = types_.internalEntrySize;
    for (int32 m = 0; m < moves; ++m) {
      if (fromLeft) {
        // The separator comes down in front of x; the donor's last key goes
        // up, its last child across.
        std::memmove(x->Entry(1), x->Entry(0), static_cast<std::size_t>(x->count) * e);
        std::memcpy(x->Entry(0), anc->Entry(j), k.size);
        x->ChildOfEntry(0) = x->firstChild;
        x->firstChild = d->ChildOfEntry(d->count - 1);
        // Only the key's bytes are replaced: the child reference in that entry still leads to the
        // side where x lies. The key moves rather than being copied, as the donor's count drops
        // below.
        std::memcpy(anc->Entry(j), d->Entry(d->count - 1), k.size);
      } else {
        std::memcpy(x->Entry(x->count), anc->Entry(j), k.size);
        x->ChildOfEntry(x->count) = d->firstChild;
        std::memcpy(anc->Entry(j), d->Entry(0), k.size);
        // This comes after the old first child has gone to x and before the shift overwrites entry
        // 0.
        d->firstChild = d->ChildOfEntry(0);
        std::memmove(d->Entry(0), d->Entry(1), static_cast<std::size_t>(d->count - 1) * e);
      }
      ++x->count;
      --d->count;
    }
    MarkDirty(x->AsIPersistable());
    MarkDirty(d->AsIPersistable());
  }
  MarkDirty(anc->AsIPersistable());
  result = kKept;
}

// ---- comparison and printing

bool BPlusTree::Equals(BPlusTree& o) {
  if (size_ != o.size_) return false;
  // Two empty trees are equal without their types being resolved or needing an equality.
  if (size_ == 0) return true;
  const BPlusTreeTypes& t = GetTypes();
  o.GetTypes();
  Require(t.keyOps->Equal && (!t.valueOps || t.valueOps->Equal), "BPlusTree : values without equality");
  int32 entries = 0;
  // Equal sizes let the loop test only one end; if the other tree's leaves run out early, its Key
  // throws.
  for (iterator a = begin(), b = o.begin(), e = end(); !(a == e); ++a, ++b) {
    if (++entries > size_) Damaged("B+tree: its leaves hold more entries than its size");
    if (!t.keyOps->Equal(a.Key(), b.Key())) return false;
    if (t.valueOps && !t.valueOps->Equal(a.Value(), b.Value())) return false;
  }
  return true;
}

bool BPlusTree::Less(BPlusTree& o) {
  const BPlusTreeTypes& t = GetTypes();
  o.GetTypes();
  Require(t.keyOps->Less && (!t.valueOps || (t.valueOps->Less && t.valueOps->Equal)),
          "BPlusTree : values without order");
  iterator a = begin(), ae = end(), b = o.begin(), be = o.end();
  int32 entries = 0;
  // Compares entry by entry, the key first and then the value; the first difference decides. A
  // value that is neither less nor equal is greater.
  for (; !(a == ae) && !(b == be); ++a, ++b) {
    if (++entries > std::min(size_, o.size_)) Damaged("B+tree: its leaves hold more entries than its size");
    if (t.keyOps->Less(a.Key(), b.Key())) return true;
    if (t.keyOps->Less(b.Key(), a.Key())) return false;
    if (t.valueOps) {
      if (t.valueOps->Less(a.Value(), b.Value())) return true;
      if (!t.valueOps->Equal(a.Value(), b.Value())) return false;
    }
  }
  // With no difference found, the tree that ran out first is the lesser: 1, 2 comes before 1, 2,
  // 3, and equal trees give false.
  return a == ae && !(b == be);
}

void BPlusTree::Print(TextWriter& w) {
  // Done before the types are resolved, so an empty tree prints without needing printers.
  if (size_ == 0) {
    w.WriteUnformatted("{}", 2);
    return;
  }
  const BPlusTreeTypes& t = GetTypes();
  Require(t.keyOps->Print && (!t.valueOps || t.valueOps->Print), "BPlusTree : entries without printer");
  w.WriteUnformatted("\n{\n", 3);
  int32 entries = 0;
  for (iterator a = begin(), e = end(); !(a == e); ++a) {
    if (++entries > size_) Damaged("B+tree: its leaves hold more entries than its size");
    t.keyOps->Print(w, a.Key());
    if (t.valueOps) {
      w.WriteUnformatted(" --> ", 5);
      t.valueOps->Print(w, a.Value());
    }
  }
  w.Put('}');
}

// ---- IObject and IPersistable

AnyInterface BPlusTree::QueryInterface(const ReflectedInterface& i) {
  return gen::QueryInterface<BPlusTree, IPersistable>(this, i);
}

void BPlusTree::VisitObjects(IObjectVisitor& v) {
  firstLeaf_.VisitPref(v);
  lastLeaf_.VisitPref(v);
  root_.VisitPref(v);
}

// Only the root is shown: the leaves that firstLeaf_ and lastLeaf_ refer to are also reached
// through it.
void BPlusTree::VisitPrefs(IPrefVisitor& v) { v.VisitPref(root_); }

void BPlusTree::Serialise(Archive& ar) {
  WriteHeader(ar, types_);
  WriteCount(ar, size_);
  SerialisePref(ar, firstLeaf_);
  SerialisePref(ar, lastLeaf_);
  SerialisePref(ar, root_);
  // The height of a tree without nodes is -1, so one is added to fit an unsigned number: 0 for no
  // nodes, 1 for a single leaf.
  ar.WriteCompactUInt32(static_cast<uint32>(height_ + 1));
}

InputArchive BPlusTree::Deserialise(InputArchive in) {
  int32 schema = 0;
  // Everything is read and checked in locals and assigned at the end, so an exception leaves the
  // tree as it was.
  BPlusTreeTypes types;
  in = ReadHeader(in, schema, types);
  int32 size = 0;
  in = ReadCount(in, schema, size);
  if (size < 0) throw DeserialisationException("B+tree: negative size");
  PrefBase first, last, root;
  in = DeserialisePref(DeserialisePref(DeserialisePref(in, first), last), root);
  int32 height = 0;
  if (schema >= 2) {
    uint32 h = 0;
    in = DecodeCompactUInt32(in, h);
    // Checked while still unsigned, before the cast. The largest accepted value, 32, gives a
    // height of 31.
    if (h > static_cast<uint32>(kMaxHeight)) throw CorruptLSSException("B+tree: height out of range");
    height = static_cast<int32>(h) - 1;
  } else {
    in = ReadInt32(in, height);
  }
  if (height < -1 || height >= kMaxHeight) throw CorruptLSSException("B+tree: height out of range");
  // Only the presence of the reference is required here; the node behind it is checked by Bound
  // when it is first reached.
  if (height >= 0 && !root.IsSet()) throw CorruptLSSException("B+tree: no root");
  types_ = types;
  declaredKeyOps_ = nullptr;
  declaredValueOps_ = nullptr;
  size_ = size;
  firstLeaf_ = first;
  lastLeaf_ = last;
  root_ = root;
  height_ = height;
  return in;
}

// ---- records

namespace {

template <class X>
AnyInterface CreateNode() {
  // The object starts without types; they come with the header that Deserialise reads.
  X* x = new X();
  return x->AsIPersistable();
}

template <class X>
ReflectedClass MakeRecord(const char* name) {
  return PersistableClassRecord<X>(name, &CreateNode<X>);
}

}  // namespace

const ReflectedClass& BPlusTree::Record() {
  // Built once, at the first call. The address stays the same afterwards, which NodeOf relies on
  // when it compares the node records.
  static const ReflectedClass record = MakeRecord<BPlusTree>("orvo::BPlusTree");
  return record;
}

const ReflectedClass& InternalNode::Record() {
  static const ReflectedClass record = MakeRecord<InternalNode>("orvo::InternalNode");
  return record;
}

const ReflectedClass& LeafNode::Record() {
  static const ReflectedClass record = MakeRecord<LeafNode>("orvo::LeafNode");
  return record;
}

// Makes the three classes known by their records, the tree itself and both kinds of node, since
// each is stored as an object of its own.
void RegisterBPlusTreeClasses() {
  RegisterReflectedClassGlobally(&BPlusTree::Record(), nullptr);
  RegisterReflectedClassGlobally(&InternalNode::Record(), nullptr);
  RegisterReflectedClassGlobally(&LeafNode::Record(), nullptr);
}

}  // namespace orvo
