// The persistent ordered maps that keep the operation histories of a
// working set: one B+tree template over a traits class that fixes the key
// and value types, their order and their stored forms.
//
// A map is three persistable classes: the map object, its internal nodes
// and its leaves. Nodes hold up to 100 entries inline; a full leaf splits
// into 50 and 51 entries, a full internal node into 50 and 50 with the
// middle key moving up. Entries move inside and between nodes as raw bytes,
// so no key or value type may point into itself. Histories only grow; the
// maps whose traits say kErasable also erase, merging and borrowing as the
// store's generic maps do.
//
// Traits:
//   using Key, Value;
//   static int Compare(const Key&, const Key&);      // -1, 0, +1
//   static void WriteKey(Archive&, const Key&);
//   static InputArchive ReadKey(InputArchive, Key&);
//   static void WriteValue(Archive&, const Value&);
//   static InputArchive ReadValue(InputArchive, Value&);
//   static constexpr bool kErasable;
//   static const ReflectedClass& MapRecord(), InternalRecord(), LeafRecord();
// (the records ovgen makes from the module's declarations of the three
// classes).
//
// Every operation runs under the lock of the map's object space, on a
// thread whose persistent space is the map's.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/IObjectVisitor.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/Reflection.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovPersistStore/DirtyObjectSetWriter.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/Pref.h"
#include "ovPersistStore/StoreFormat.h"
#include "ovUtils/Exceptions.h"

namespace orvo {

namespace history {

inline constexpr int32 kCapacity = 100;
// A stored map deeper than this is refused: 100^8 entries are beyond any
// history.
inline constexpr int32 kMaxHeight = 8;

// "LSS is corrupt : " and what.
[[noreturn]] void ThrowCorruptMap(const char* what);
// Reads the compact schema and accepts 1 only.
InputArchive ReadSchema1(InputArchive in);
// A compact node count, refused above 100.
InputArchive ReadNodeCount(InputArchive in, int32& count);

// Marks the object dirty unless its state says it is.
template <class X>
void MarkDirty(X* x) {
  if ((x->GetSysState()->Flags & OSF_DIRTY) == 0) MarkPersistentAsDirtyWithoutTrace(x->AsIPersistable());
}

// Storage for up to 100 entries, constructed from 0 to count - 1.
template <class E>
class EntryArray {
 public:
  E* Data() noexcept { return std::launder(reinterpret_cast<E*>(bytes_)); }
  const E* Data() const noexcept { return std::launder(reinterpret_cast<const E*>(bytes_)); }
  E& operator[](int32 i) noexcept { return Data()[i]; }
  const E& operator[](int32 i) const noexcept { return Data()[i]; }

  // Raw moves of n entries; the source slots become raw storage.
  static void Move(E* dst, E* src, int32 n) noexcept {
    if (n > 0) std::memmove(static_cast<void*>(dst), static_cast<const void*>(src), sizeof(E) * std::size_t(n));
  }
  void Destroy(int32 from, int32 to) noexcept {
    for (int32 i = from; i < to; ++i) Data()[i].~E();
  }

 private:
  alignas(E) unsigned char bytes_[sizeof(E) * kCapacity];
};

// One entry's storage outside a node: a separator travelling up.
template <class E>
class EntrySlot {
 public:
  EntrySlot() = default;
  EntrySlot(const EntrySlot&) = delete;
  EntrySlot& operator=(const EntrySlot&) = delete;
  ~EntrySlot() {
    if (full_) Get().~E();
  }
  E& Get() noexcept { return *std::launder(reinterpret_cast<E*>(bytes_)); }
  E* Raw() noexcept { return reinterpret_cast<E*>(bytes_); }
  bool Full() const noexcept { return full_; }
  void SetFull(bool f) noexcept { full_ = f; }

 private:
  alignas(E) unsigned char bytes_[sizeof(E)];
  bool full_ = false;
};

}  // namespace history

template <class Traits>
class HistoryMapLeafNode;
template <class Traits>
class HistoryMapInternalNode;
template <class Traits>
class HistoryMap;

// What the three classes share: the IObject and IPersistable plumbing.
template <class Final>
class HistoryObject : public PersistableMixin<Final, IObjectBaseMixin<Final>> {
 public:
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<Final, IPersistable>(static_cast<Final*>(this), i);
  }
  const ReflectedClass* GetReflectedClass() { return &Final::Record(); }
  void OnGarbageCollect() { OnGarbageCollectPersistable(this->AsIPersistable()); }
  bool RepresentsSubTree() { return true; }
  void OnCreate(bool) {}
  void MarkDirty() { history::MarkDirty(static_cast<Final*>(this)); }


  // The node a reference names, checked to be of class N: a stored
  // reference to another class is corrupt data.
  template <class N>
  static N* NodeOf(const PrefBase& p) {
    const ptr<IPersistable> o = DerefPref(p);
    if (!o) history::ThrowCorruptMap("a history map lacks a node");
    if (AsIObject(o).GetReflectedClass() != &N::Record()) history::ThrowCorruptMap("a history map node of the wrong class");
    return static_cast<N*>(o.Object);
  }
};

template <class Traits>
class HistoryMapLeafNode : public HistoryObject<HistoryMapLeafNode<Traits>> {
 public:
  using Key = typename Traits::Key;
  using Value = typename Traits::Value;
  struct Entry {
    Key key;
    Value value;
  };
  static const ReflectedClass& Record() { return Traits::LeafRecord(); }

  PrefBase prev;
  PrefBase next;
  int32 count = 0;
  history::EntryArray<Entry> entries;

  HistoryMapLeafNode() = default;
  // Nothing copies a node; a copy is deep all the same.
  HistoryMapLeafNode(const HistoryMapLeafNode& o) : prev(o.prev), next(o.next) { CopyEntries(o); }
  HistoryMapLeafNode& operator=(const HistoryMapLeafNode& o) {
    if (this != &o) {
      entries.Destroy(0, count);
      count = 0;
      prev = o.prev;
      next = o.next;
      CopyEntries(o);
    }
    return *this;
  }
  ~HistoryMapLeafNode() override { entries.Destroy(0, count); }

  // First index whose key is not below k.
  int32 LowerBound(const Key& k) const noexcept {
    int32 lo = 0, hi = count;
    while (lo < hi) {
      const int32 mid = (lo + hi) / 2;
      if (Traits::Compare(entries[mid].key, k) < 0) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  void VisitObjects(IObjectVisitor& v) {
    prev.VisitPref(v);
    next.VisitPref(v);
  }
  // The leaf chain is not the store's to follow.
  void VisitPrefs(IPrefVisitor&) {}

  void Serialise(Archive& ar) {
    SerialiseWith(ar, [](Archive& a, const Value& v) { Traits::WriteValue(a, v); });
  }

  // Whether the values can be copied for writing (see CopyForWriting).
  static constexpr bool kCopiesForWriting = requires(const Value& v) { v.BeginStoredCopy(); };

  // What Serialise would write, taken in steps (RecordCopy): at once the
  // leaf's own bytes and where each value's go, then (CopySome) each
  // value's copy (its BeginStoredCopy) a number of nodes at a time, then
  // (CatchUp, Settle) what changed in them copied again a number of nodes
  // at a time, and at last (Finish) the leaf's own bytes again with each
  // value's copy brought to what the value holds then; written in
  // Serialise's order later.
  // Between two steps the leaf may change: its values move within the leaf
  // or to another (each copy finds its value again by the watch it keeps on
  // the value's runs), are replaced, or come in new. Writing needs neither
  // the leaf nor the space's lock, which the dirty-object writer lets go of
  // meanwhile.
  std::unique_ptr<RecordCopy> CopyForWriting()
    requires kCopiesForWriting
  {
    using Copy = decltype(std::declval<const Value&>().BeginStoredCopy());
    class LeafCopy final : public RecordCopy {
     public:
      explicit LeafCopy(HistoryMapLeafNode& l) : leaf(l) { Take(); }
      bool CopySome(int64& budget) override {
        for (; copied < values.size(); ++copied) {
          const Value* now = Find(values[copied]);
          if (now == nullptr) continue;  // gone from the leaf (Finish takes the leaf as it is then)
          if (!values[copied].CopySome(*now, budget)) return false;
        }
        return true;
      }
      int64 StaleSteps() const override {
        int64 n = 0;
        for (const Copy& c : values)
          if (const Value* now = Find(c)) n += c.StaleNodes(*now);
        return n;
      }
      void CatchUp(int64& budget) override {
        for (Copy& c : values) {
          if (budget <= 0) return;
          if (const Value* now = Find(c)) c.CatchUp(*now, budget);
        }
      }
      void Settle(int64 room) override {
        for (Copy& c : values) c.Settle(room);
      }
      int64 CopiedSteps() const override {
        int64 n = gone;
        for (const Copy& c : values) n += c.CopiedNodes();
        return n;
      }
      void Finish() override {
        std::vector<Copy> before = std::move(values);
        Take(&before);
        for (Copy& c : before) {
          gone += c.CopiedNodes();
          c.EndWatch();
        }
      }
      void Write(Archive& ar) const override {
        std::size_t from = 0;
        for (std::size_t k = 0; k < values.size(); ++k) {
          ar.WriteBuffer(bytes.data() + from, valueAt[k] - from);
          values[k].Serialise(ar);
          from = valueAt[k];
        }
        ar.WriteBuffer(bytes.data() + from, bytes.size() - from);
      }

     private:
      // The leaf's own bytes as they are now and a copy per value: with
      // `before`, each value's copy taken from there and refreshed (a value
      // that has none is copied whole), else each value's copy begun.
      void Take(std::vector<Copy>* before = nullptr) {
        bytes.clear();
        valueAt.clear();
        values.clear();
        values.reserve(static_cast<std::size_t>(leaf.count));
        ByteVectorSink sink(bytes);
        Archive ar(&sink);
        leaf.SerialiseWith(ar, [&](Archive& a, const Value& v) {
          a.Flush();
          valueAt.push_back(bytes.size());
          if (before == nullptr) {
            values.push_back(v.BeginStoredCopy());
            return;
          }
          const auto it = std::find_if(before->begin(), before->end(), [&](const Copy& c) { return c.Watches(v); });
          if (it != before->end()) {
            values.push_back(std::move(*it));
          } else {
            values.push_back(v.BeginStoredCopy());
          }
          values.back().Refresh(v);
        });
        ar.Flush();
      }
      const Value* Find(const Copy& c) const {
        for (int32 i = 0; i < leaf.count; ++i)
          if (c.Watches(leaf.entries[i].value)) return &leaf.entries[i].value;
        return nullptr;
      }

      HistoryMapLeafNode& leaf;
      std::vector<octet> bytes;
      std::vector<std::size_t> valueAt;  // where each value's bytes go
      std::vector<Copy> values;
      std::size_t copied = 0;  // the values copied whole
      int64 gone = 0;          // the nodes copied of values no longer in the leaf
    };
    return std::make_unique<LeafCopy>(*this);
  }
  InputArchive Deserialise(InputArchive in) {
    in = history::ReadSchema1(in);
    in = DeserialisePref(in, prev);
    in = DeserialisePref(in, next);
    int32 n = 0;
    in = history::ReadNodeCount(in, n);
    Resize(n);
    for (int32 i = 0; i < n; ++i) {
      in = Traits::ReadKey(in, entries[i].key);
      in = Traits::ReadValue(in, entries[i].value);
    }
    return in;
  }

  // Surplus entries are destroyed, new ones default-constructed.
  void Resize(int32 n) {
    entries.Destroy(n, count);
    for (; count < n; ++count) new (&entries[count]) Entry();
    count = n;
  }

 private:
  // The stored form, each value written by writeValue(ar, value).
  template <class W>
  void SerialiseWith(Archive& ar, W&& writeValue) {
    ar.WriteCompactUInt32(1);
    SerialisePref(ar, prev);
    SerialisePref(ar, next);
    ar.WriteCompactUInt32(static_cast<uint32>(count));
    for (int32 i = 0; i < count; ++i) {
      Traits::WriteKey(ar, entries[i].key);
      writeValue(ar, entries[i].value);
    }
  }

  void CopyEntries(const HistoryMapLeafNode& o) {
    for (; count < o.count; ++count) new (&entries[count]) Entry(o.entries[count]);
  }
};

// A leaf's copy for the dirty-object writer (RegisterRecordCopier).
template <class Leaf>
std::unique_ptr<RecordCopy> CopyForWritingOf(ptr<IPersistable> leaf) {
  return static_cast<Leaf*>(leaf.Object)->CopyForWriting();
}

template <class Traits>
class HistoryMapInternalNode : public HistoryObject<HistoryMapInternalNode<Traits>> {
 public:
  using Key = typename Traits::Key;
  struct Entry {
    Key key;
    PrefBase child;
  };
  static const ReflectedClass& Record() { return Traits::InternalRecord(); }

  PrefBase firstChild;
  int32 count = 0;
  history::EntryArray<Entry> entries;

  HistoryMapInternalNode() = default;
  HistoryMapInternalNode(const HistoryMapInternalNode& o) : firstChild(o.firstChild) { CopyEntries(o); }
  HistoryMapInternalNode& operator=(const HistoryMapInternalNode& o) {
    if (this != &o) {
      entries.Destroy(0, count);
      count = 0;
      firstChild = o.firstChild;
      CopyEntries(o);
    }
    return *this;
  }
  ~HistoryMapInternalNode() override { entries.Destroy(0, count); }

  // First index whose key is above k.
  int32 UpperBound(const Key& k) const noexcept {
    int32 lo = 0, hi = count;
    while (lo < hi) {
      const int32 mid = (lo + hi) / 2;
      if (Traits::Compare(k, entries[mid].key) < 0) hi = mid;
      else lo = mid + 1;
    }
    return lo;
  }
  // The child of slot i: -1 is the first child, else entry i's.
  PrefBase& Child(int32 i) noexcept { return i < 0 ? firstChild : entries[i].child; }

  void VisitObjects(IObjectVisitor& v) {
    firstChild.VisitPref(v);
    for (int32 i = 0; i < count; ++i) entries[i].child.VisitPref(v);
  }
  void VisitPrefs(IPrefVisitor& v) {
    v.VisitPref(firstChild);
    for (int32 i = 0; i < count; ++i) v.VisitPref(entries[i].child);
  }

  void Serialise(Archive& ar) {
    ar.WriteCompactUInt32(1);
    SerialisePref(ar, firstChild);
    ar.WriteCompactUInt32(static_cast<uint32>(count));
    for (int32 i = 0; i < count; ++i) {
      Traits::WriteKey(ar, entries[i].key);
      SerialisePref(ar, entries[i].child);
    }
  }
  InputArchive Deserialise(InputArchive in) {
    in = history::ReadSchema1(in);
    in = DeserialisePref(in, firstChild);
    int32 n = 0;
    in = history::ReadNodeCount(in, n);
    entries.Destroy(n, count);
    for (; count < n; ++count) new (&entries[count]) Entry();
    count = n;
    for (int32 i = 0; i < n; ++i) {
      in = Traits::ReadKey(in, entries[i].key);
      in = DeserialisePref(in, entries[i].child);
    }
    return in;
  }

 private:
  void CopyEntries(const HistoryMapInternalNode& o) {
    for (; count < o.count; ++count) new (&entries[count]) Entry(o.entries[count]);
  }
};

template <class Traits>
class HistoryMap : public HistoryObject<HistoryMap<Traits>> {
 public:
  using Key = typename Traits::Key;
  using Value = typename Traits::Value;
  using Leaf = HistoryMapLeafNode<Traits>;
  using Internal = HistoryMapInternalNode<Traits>;
  using LeafEntry = typename Leaf::Entry;
  using InternalEntry = typename Internal::Entry;
  static const ReflectedClass& Record() { return Traits::MapRecord(); }

  // (leaf, index); end is (last leaf, its count), or (null, 0) for an empty
  // map.
  class iterator {
   public:
    iterator() = default;
    iterator(Leaf* leaf, int32 index) : leaf_(leaf), index_(index) {}
    Leaf* GetLeaf() const noexcept { return leaf_; }
    int32 GetIndex() const noexcept { return index_; }
    const Key& key() const noexcept { return leaf_->entries[index_].key; }
    Value& value() const noexcept { return leaf_->entries[index_].value; }
    iterator& operator++() {
      ++index_;
      if (index_ >= leaf_->count && leaf_->next.IsSet()) {
        leaf_ = HistoryMap::template NodeOf<Leaf>(leaf_->next);
        index_ = 0;
      }
      return *this;
    }
    friend bool operator==(const iterator&, const iterator&) = default;

   private:
    Leaf* leaf_ = nullptr;
    int32 index_ = 0;
  };

  int32 size = 0;
  PrefBase firstLeaf;
  PrefBase lastLeaf;
  PrefBase root;
  int32 height = -1;

  HistoryMap() = default;
  // An empty map into which every entry of o is inserted in order.
  HistoryMap(const HistoryMap& o) : HistoryObject<HistoryMap>() { InsertAllOf(o); }
  // The target takes a copy's nodes; its former nodes are left to the
  // collector.
  HistoryMap& operator=(const HistoryMap& o) {
    if (this != &o) {
      HistoryMap copy(o);
      std::swap(size, copy.size);
      std::swap(firstLeaf, copy.firstLeaf);
      std::swap(lastLeaf, copy.lastLeaf);
      std::swap(root, copy.root);
      std::swap(height, copy.height);
      this->MarkDirty();
    }
    return *this;
  }

  iterator begin() {
    if (height < 0) return iterator();
    iterator it(this->template NodeOf<Leaf>(firstLeaf), 0);
    // An erasable map may hold an empty first leaf only as its root.
    return it;
  }
  iterator end() {
    if (height < 0) return iterator();
    Leaf* last = this->template NodeOf<Leaf>(lastLeaf);
    return iterator(last, last->count);
  }

  iterator Find(const Key& k) {
    if (height < 0) return end();
    Leaf* leaf = DescendToLeaf(k);
    const int32 b = leaf->LowerBound(k);
    if (b < leaf->count && Traits::Compare(leaf->entries[b].key, k) == 0) return iterator(leaf, b);
    return end();
  }

  // The entry of k, inserted with the default value when absent (true).
  std::pair<iterator, bool> Insert(const Key& k) {
    if (height < 0) MakeFirstLeaf();
    history::EntrySlot<InternalEntry> up;
    const std::pair<iterator, bool> r = InsertBelow(root, height, k, up);
    if (up.Full()) GrowRoot(up);
    return r;
  }
  // As Insert(k); only a new entry takes a copy of v (and its leaf is
  // marked dirty).
  std::pair<iterator, bool> Insert(const Key& k, const Value& v) {
    const std::pair<iterator, bool> r = Insert(k);
    if (r.second) {
      r.first.value() = v;
      r.first.GetLeaf()->MarkDirty();
    }
    return r;
  }
  // The value of k, inserted when absent; its leaf is marked dirty.
  Value& operator[](const Key& k) {
    const iterator it = Insert(k).first;
    it.GetLeaf()->MarkDirty();
    return it.value();
  }

  // Removes k's entry; false when absent.
  bool Erase(const Key& k)
    requires(Traits::kErasable)
  {
    if (height < 0) return false;
    DescentPath path;
    return EraseAt(k, path);
  }
  bool Erase(iterator it)
    requires(Traits::kErasable)
  {
    if (it == end()) return false;
    const Key k = it.key();
    return Erase(k);
  }

  void VisitObjects(IObjectVisitor& v) {
    firstLeaf.VisitPref(v);
    lastLeaf.VisitPref(v);
    root.VisitPref(v);
  }
  void VisitPrefs(IPrefVisitor& v) { v.VisitPref(root); }

  void Serialise(Archive& ar) {
    ar.WriteCompactUInt32(1);
    ar.WriteCompactUInt32(static_cast<uint32>(size));
    SerialisePref(ar, firstLeaf);
    SerialisePref(ar, lastLeaf);
    SerialisePref(ar, root);
    ar.WriteCompactUInt32(static_cast<uint32>(height + 1));
  }
  InputArchive Deserialise(InputArchive in) {
    in = history::ReadSchema1(in);
    uint32 n = 0;
    in = DecodeCompactUInt32(in, n);
    if (n > static_cast<uint32>(INT32_MAX)) history::ThrowCorruptMap("a history map's size is out of range");
    PrefBase first, last, top;
    in = DeserialisePref(in, first);
    in = DeserialisePref(in, last);
    in = DeserialisePref(in, top);
    uint32 h = 0;
    in = DecodeCompactUInt32(in, h);
    if (h > static_cast<uint32>(history::kMaxHeight) + 1) history::ThrowCorruptMap("a history map is too deep");
    if ((h == 0) != !top.IsSet() || (h == 0) != !first.IsSet() || (h == 0) != !last.IsSet())
      history::ThrowCorruptMap("a history map's nodes do not match its height");
    size = static_cast<int32>(n);
    firstLeaf = first;
    lastLeaf = last;
    root = top;
    height = static_cast<int32>(h) - 1;
    return in;
  }

 private:
  // The internal nodes passed on the way down, with the slot taken in each
  // (-1: the first child).
  struct Step {
    Internal* node;
    int32 slot;
  };
  struct DescentPath {
    Step steps[history::kMaxHeight];
    int32 depth = 0;
  };

  void InsertAllOf(const HistoryMap& source) {
    HistoryMap& o = const_cast<HistoryMap&>(source);
    for (iterator it = o.begin(), e = o.end(); it != e; ++it) Insert(it.key(), it.value());
  }

  Leaf* DescendToLeaf(const Key& k) {
    PrefBase* p = &root;
    for (int32 level = height; level > 0; --level) {
      Internal* n = this->template NodeOf<Internal>(*p);
      p = &n->Child(n->UpperBound(k) - 1);
    }
    return this->template NodeOf<Leaf>(*p);
  }

  template <class N>
  static N* NewNode() {
    N* n = new N();
    RegisterGcObject(n->AsIObject());
    return n;
  }

  void MakeFirstLeaf() {
    Leaf* leaf = NewNode<Leaf>();
    const ptr<IPersistable> p = leaf->AsIPersistable();
    firstLeaf = PrefBase(p);
    lastLeaf = PrefBase(p);
    root = PrefBase(p);
    height = 0;
    this->MarkDirty();
    DeclareReachable(this->AsIPersistable(), p, false);
  }

  // Inserts k below the node p names, at level (0: a leaf); a split leaves
  // the separator for the level above in up.
  std::pair<iterator, bool> InsertBelow(PrefBase& p, int32 level, const Key& k, history::EntrySlot<InternalEntry>& up) {
    if (level == 0) return InsertIntoLeaf(this->template NodeOf<Leaf>(p), k, up);
    Internal* n = this->template NodeOf<Internal>(p);
    history::EntrySlot<InternalEntry> below;
    const std::pair<iterator, bool> r = InsertBelow(n->Child(n->UpperBound(k) - 1), level - 1, k, below);
    if (below.Full()) PlaceSeparator(n, below, up);
    return r;
  }

  std::pair<iterator, bool> InsertIntoLeaf(Leaf* leaf, const Key& k, history::EntrySlot<InternalEntry>& up) {
    const int32 b = leaf->LowerBound(k);
    if (b < leaf->count && Traits::Compare(leaf->entries[b].key, k) == 0) return {iterator(leaf, b), false};
    ++size;
    this->MarkDirty();
    if (leaf->count < history::kCapacity) {
      history::EntryArray<LeafEntry>::Move(&leaf->entries[b + 1], &leaf->entries[b], leaf->count - b);
      new (&leaf->entries[b]) LeafEntry{k, Value()};
      ++leaf->count;
      leaf->MarkDirty();
      return {iterator(leaf, b), true};
    }
    // Split: a new leaf to the right.
    Leaf* right = NewNode<Leaf>();
    const ptr<IPersistable> rp = right->AsIPersistable();
    right->prev = PrefBase(leaf->AsIPersistable());
    right->next = leaf->next;
    if (leaf->next.IsSet()) {
      Leaf* after = this->template NodeOf<Leaf>(leaf->next);
      after->prev = PrefBase(rp);
      after->MarkDirty();
    } else {
      lastLeaf = PrefBase(rp);
    }
    leaf->next = PrefBase(rp);
    leaf->MarkDirty();
    DeclareReachable(leaf->AsIPersistable(), rp, false);
    iterator at;
    auto& src = leaf->entries;
    auto& dst = right->entries;
    using A = history::EntryArray<LeafEntry>;
    if (b > 49) {
      A::Move(&dst[0], &src[50], b - 50);
      new (&dst[b - 50]) LeafEntry{k, Value()};
      A::Move(&dst[b - 49], &src[b], 100 - b);
      at = iterator(right, b - 50);
    } else {
      A::Move(&dst[0], &src[49], 51);
      A::Move(&src[b + 1], &src[b], 49 - b);
      new (&src[b]) LeafEntry{k, Value()};
      at = iterator(leaf, b);
    }
    leaf->count = 50;
    right->count = 51;
    right->MarkDirty();
    new (up.Raw()) InternalEntry{right->entries[0].key, PrefBase(rp)};
    up.SetFull(true);
    return {at, true};
  }

  // Takes the separator in `in` into node n; a split of n leaves the one for
  // the level above in up.
  void PlaceSeparator(Internal* n, history::EntrySlot<InternalEntry>& in, history::EntrySlot<InternalEntry>& up) {
    using A = history::EntryArray<InternalEntry>;
    // First index whose key is not below the separator's.
    int32 lo = 0, hi = n->count;
    while (lo < hi) {
      const int32 mid = (lo + hi) / 2;
      if (Traits::Compare(n->entries[mid].key, in.Get().key) < 0) lo = mid + 1;
      else hi = mid;
    }
    const int32 p = lo;
    in.SetFull(false);
    if (n->count < history::kCapacity) {
      A::Move(&n->entries[p + 1], &n->entries[p], n->count - p);
      A::Move(&n->entries[p], in.Raw(), 1);
      ++n->count;
      n->MarkDirty();
      return;
    }
    Internal* right = NewNode<Internal>();
    const ptr<IPersistable> rp = right->AsIPersistable();
    n->MarkDirty();
    DeclareReachable(n->AsIPersistable(), rp, false);
    auto& src = n->entries;
    auto& dst = right->entries;
    if (p > 50) {
      A::Move(&dst[0], &src[51], p - 51);
      A::Move(&dst[p - 51], in.Raw(), 1);
      A::Move(&dst[p - 50], &src[p], 100 - p);
    } else {
      A::Move(&dst[0], &src[50], 50);
      A::Move(&src[p + 1], &src[p], 50 - p);
      A::Move(&src[p], in.Raw(), 1);
    }
    // Entry 50 of the old node goes up; its child leads the new node.
    right->firstChild = src[50].child;
    A::Move(up.Raw(), &src[50], 1);
    up.Get().child = PrefBase(rp);
    up.SetFull(true);
    n->count = 50;
    right->count = 50;
    right->MarkDirty();
  }

  void GrowRoot(history::EntrySlot<InternalEntry>& up) {
    Internal* top = NewNode<Internal>();
    top->firstChild = root;
    history::EntryArray<InternalEntry>::Move(&top->entries[0], up.Raw(), 1);
    up.SetFull(false);
    top->count = 1;
    const ptr<IPersistable> tp = top->AsIPersistable();
    root = PrefBase(tp);
    ++height;
    this->MarkDirty();
    DeclareReachable(this->AsIPersistable(), tp, false);
  }

  // ---- erasure

  bool EraseAt(const Key& k, DescentPath& path);
  void RebalanceLeaf(Leaf* leaf, DescentPath& path);
  void RebalanceInternal(Internal* node, DescentPath& path);
  void RemoveChildEntry(DescentPath& path, int32 depth, int32 slot);
  // The node beside the one reached through path.steps[0 .. depth - 1] at
  // the same level, to the left (dir -1) or right (+1), and the step at which
  // the two part (its node holds their separator); null at the edge.
  PrefBase* Neighbour(const DescentPath& path, int32 depth, int32 dir, int32& splitDepth);
  // The neighbours at its level of a node left below half full (reached
  // through path.steps[0 .. path.depth - 1]), and what its rebalancing
  // does: when neither has more than half the capacity the node merges
  // with one under the same parent (into takes gone's entries; the parent's
  // entry slot goes), else it borrows from the fuller.
  template <class N>
  struct Neighbours {
    N* left = nullptr;
    N* right = nullptr;
    // Their counts, 0 where there is none.
    int32 l = 0;
    int32 r = 0;
    // The steps at which each parts from the node.
    int32 jl = -1;
    int32 jr = -1;
    bool merge = false;
    N* into = nullptr;
    N* gone = nullptr;
    int32 slot = 0;
  };
  // A merge that finds no neighbour under the node's parent raises "LSS is
  // corrupt" (a damaged map).
  template <class N>
  Neighbours<N> NeighboursOf(N* node, const DescentPath& path);
  template <class N>
  static void ForgetNode(N* node);
};

}  // namespace orvo

#include "ovOperation/HistoryMapErase.h"
