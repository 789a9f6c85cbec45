// The persistent B+tree: an ordered map (or set) whose nodes are persistent
// objects of their own, loaded on demand and evicted by the collector like
// any other. Map fields of model classes hold one reference to a tree.
//
// Keys and values are of types known only by their TypeOps: entries are
// moved inside and between nodes as raw bytes, and made, copied, assigned
// and destroyed through the TypeOps alone. Every node holds up to 100
// entries; every node but the root holds at least 50.
//
// A node reached through the tree is checked before anything indexes it: a
// count within the bounds of its place, keys in order and within the range
// its parent gives it, every child present, no node met twice on one path.
// What fails raises CorruptLSSException.
//
// Stored forms (compact unsigned integers; references as references):
//   tree           schema 2, key id, value id, size, first leaf, last leaf,
//                  root, height + 1
//   internal node  schema 2, key id, value id, first child, count, the count
//                  keys, the count child references
//   leaf           schema 2, key id, value id, previous, next, count, the
//                  count keys, the count values (none for a set)
// Schema 1 holds size, count and height as raw little-endian int32, and the
// height as it is.
//
// Every operation runs under the lock of the tree's object space, on a
// thread whose persistent space is the tree's: nodes are bound through it.
#pragma once

#include <utility>

#include "ovObject/IObject.h"
#include "ovObject/TypeOps.h"
#include "ovPersistStore/ClassIdMaps.h"
#include "ovPersistStore/Persistable.h"
#include "ovPersistStore/Pref.h"

namespace orvo {

class ReflectionByteCodeValue;
class LeafNode;
class InternalNode;

// The key and value types of a tree and of each of its nodes. The TypeOps
// pointers are resolved from the ids through the store of the thread's
// persistent space when they are null. A tree made without a persistent
// space has ids 0 and works through the TypeOps it was given; it takes its
// ids from the store, through the descriptions, before its first write.
struct BPlusTreeTypes {
  static constexpr int32 kCapacity = 100;
  static constexpr int32 kMinCount = 50;

  TypeOpsId keyId = 0;
  // 0: the tree is a set (when resolved from the ids).
  TypeOpsId valueId = 0;
  const TypeOps* keyOps = nullptr;
  // Null for a set.
  const TypeOps* valueOps = nullptr;
  // Where ids come from when they are 0; null when unknown.
  const ReflectionByteCodeValue* keyDescription = nullptr;
  const ReflectionByteCodeValue* valueDescription = nullptr;

  // Computed when the TypeOps are known. Entries are aligned to what their
  // parts' sizes allow (at most 16 bytes).
  int32 valueOffset = 0;   // of a leaf entry's value from its key
  int32 leafEntrySize = 0;
  int32 prefOffset = 0;    // of an internal entry's child reference
  int32 internalEntrySize = 0;

  bool IsSet() const { return valueOps == nullptr; }
  // Resolves the TypeOps when the key pointer is null, then computes the
  // sizes. A key type without order, equality or lifetime operations raises
  // TypeMismatch-like errors (ProgrammingErrorException).
  void Resolve();
  // Forgets the TypeOps (after the ids were read).
  void Unresolve() {
    keyOps = nullptr;
    valueOps = nullptr;
  }
  // Gives ids 0 their store ids (a write is coming).
  void EnsureIds();
  // Same key and value types.
  bool Matches(const BPlusTreeTypes& o) const;
};

// An iterator over the entries in key order: (leaf, index).
struct BPlusTreeIterator {
  LeafNode* leaf = nullptr;
  int32 index = 0;

  void* Key() const;
  // The value of a map entry.
  void* Value() const;
  BPlusTreeIterator& operator++();
  BPlusTreeIterator& operator--();
  friend bool operator==(const BPlusTreeIterator& a, const BPlusTreeIterator& b) {
    return a.leaf == b.leaf && a.index == b.index;
  }
};

// The entries of a node: a buffer for 100 entries, aligned for any type.
class NodeEntries {
 public:
  NodeEntries() = default;
  ~NodeEntries();
  NodeEntries(const NodeEntries&) = delete;
  NodeEntries& operator=(const NodeEntries&) = delete;
  // Allocates the buffer once (zeroed).
  void Reserve(int32 entrySize);
  // The same, after dropping a buffer made for entries of another size
  // (heldSize, 0 for none); the entries it held are already destroyed.
  void Reserve(int32 entrySize, int32 heldSize);
  octet* At(int32 entrySize, int32 i) const { return data_ + static_cast<std::ptrdiff_t>(i) * entrySize; }
  bool IsReserved() const { return data_ != nullptr; }

 private:
  octet* data_ = nullptr;
};

// What leaves and internal nodes share: their entries with their count,
// the tree's types, and the plumbing of a persistent object that is loaded
// and stored whole.
template <class Final>
class BPlusTreeNode : public PersistableMixin<Final, IObjectBaseMixin<Final>> {
 public:
  BPlusTreeNode() = default;
  explicit BPlusTreeNode(const BPlusTreeTypes& t) : types(t) {}
  BPlusTreeNode(const BPlusTreeNode&) = delete;
  BPlusTreeNode& operator=(const BPlusTreeNode&) = delete;

  int32 count = 0;
  NodeEntries entries;
  BPlusTreeTypes types;
  // The keys were found in order (and an internal node's children present)
  // since the node was last read; the tree's own changes keep both.
  bool checked = false;

  AnyInterface QueryInterface(const ReflectedInterface& i);
  const ReflectedClass* GetReflectedClass() { return &Final::Record(); }
  void OnGarbageCollect() { OnGarbageCollectPersistable(this->AsIPersistable()); }
  bool RepresentsSubTree() { return true; }
  void OnCreate(bool) {}
};

class LeafNode final : public BPlusTreeNode<LeafNode> {
 public:
  LeafNode() = default;
  explicit LeafNode(const BPlusTreeTypes& types);
  ~LeafNode() override;

  PrefBase prev;
  PrefBase next;

  octet* Entry(int32 i) const { return entries.At(types.leafEntrySize, i); }
  octet* ValueAt(int32 i) const { return Entry(i) + types.valueOffset; }

  void VisitObjects(IObjectVisitor& v);
  void VisitPrefs(IPrefVisitor& v);
  void Serialise(Archive& ar);
  InputArchive Deserialise(InputArchive in);

  static const ReflectedClass& Record();
};

class InternalNode final : public BPlusTreeNode<InternalNode> {
 public:
  InternalNode() = default;
  explicit InternalNode(const BPlusTreeTypes& types);
  ~InternalNode() override;

  PrefBase firstChild;

  octet* Entry(int32 i) const { return entries.At(types.internalEntrySize, i); }
  PrefBase& ChildOfEntry(int32 i) const { return *reinterpret_cast<PrefBase*>(Entry(i) + types.prefOffset); }
  // Child 0 is the first child, child i + 1 the child of entry i.
  PrefBase& Child(int32 i) { return i == 0 ? firstChild : ChildOfEntry(i - 1); }

  void VisitObjects(IObjectVisitor& v);
  void VisitPrefs(IPrefVisitor& v);
  void Serialise(Archive& ar);
  InputArchive Deserialise(InputArchive in);

  static const ReflectedClass& Record();
};

class BPlusTree final : public PersistableMixin<BPlusTree, IObjectBaseMixin<BPlusTree>> {
 public:
  using iterator = BPlusTreeIterator;

  // For the create function: a tree to be read.
  BPlusTree() = default;
  // An empty tree (height -1).
  explicit BPlusTree(const BPlusTreeTypes& types);
  // A tree of the same types with every entry of the source, inserted in
  // order.
  BPlusTree(BPlusTree& source);
  ~BPlusTree() override = default;
  // Replaces the entries with copies of the source's; a persistent tree
  // queues its old nodes for deletion.
  BPlusTree& operator=(BPlusTree& source);

  iterator Find(const void* key);
  void* FindValue(const void* key);
  // Inserts a copy of the entry's key with the entry's value unless the key
  // is present; never overwrites.
  std::pair<iterator, bool> Insert(const void* entry);
  // The key's value, a default one inserted when absent.
  void* operator[](const void* key);
  bool Erase(const void* key);
  iterator begin();
  iterator end();

  int32 GetSize() const { return size_; }
  int32 GetHeight() const { return height_; }
  const PrefBase& GetFirstLeaf() const { return firstLeaf_; }
  const PrefBase& GetLastLeaf() const { return lastLeaf_; }
  const PrefBase& GetRoot() const { return root_; }
  // Resolved on the way.
  BPlusTreeTypes& GetTypes();
  // For a caller that reads and writes the entries as keys and values of
  // types of its own (a map or set field, by its declared types): raises
  // CorruptLSSException when the tree's key or value type, as the store's
  // ids resolved it, is another (a damaged id), or when one of the two is a
  // set and the other a map. A type is the declared one when its operations
  // are the declared ones, when its stored description equals the declared
  // description, or when that description resolves to its operations.
  // Checked once per read of the tree for the same declared operations.
  void CheckDeclaredTypes(const TypeOps* keyOps, const TypeOps* valueOps, const ReflectionByteCodeValue* keyDescription,
                          const ReflectionByteCodeValue* valueDescription);

  bool Equals(BPlusTree& o);
  bool Less(BPlusTree& o);
  void Print(TextWriter& w);

  AnyInterface QueryInterface(const ReflectedInterface& i);
  const ReflectedClass* GetReflectedClass() { return &Record(); }
  void VisitObjects(IObjectVisitor& v);
  void OnGarbageCollect() { OnGarbageCollectPersistable(AsIPersistable()); }
  void VisitPrefs(IPrefVisitor& v);
  bool RepresentsSubTree() { return true; }
  void Serialise(Archive& ar);
  InputArchive Deserialise(InputArchive in);
  void OnCreate(bool) {}

  static const ReflectedClass& Record();

 private:
  struct Separator;
  struct EraseStep;

  void InsertFrom(BPlusTree& source);
  // Finds or inserts the key; the iterator and whether it was inserted.
  std::pair<iterator, bool> InsertKey(const void* key);
  LeafNode* DescendToLeaf(const void* key, InternalNode** path);
  void GiveOids(ptr<IPersistable> node, void* entry, bool leaf);
  bool InsertIntoInternal(InternalNode* node, Separator& sep);
  void SplitLeaf(LeafNode* leaf, int32 b, const void* key, Separator& sep, iterator& where);
  int EraseIn(int32 level, const EraseStep& s);
  void Rebalance(int32 level, const EraseStep& s, int& result);

  int32 size_ = 0;
  PrefBase firstLeaf_;
  PrefBase lastLeaf_;
  PrefBase root_;
  int32 height_ = -1;
  BPlusTreeTypes types_;
  // The declared operations the types were last found to be (not stored).
  const TypeOps* declaredKeyOps_ = nullptr;
  const TypeOps* declaredValueOps_ = nullptr;
  // The key of the erasure under way.
  const void* eraseKey_ = nullptr;
};

// Registers the three classes (the module does it).
void RegisterBPlusTreeClasses();

}  // namespace orvo
