// Map fields of model classes: `map<K, V>` in a declaration becomes
// orvo::map<K, V>, one persistent reference to a BPlusTree of its own. The
// tree is a persistent object: the holder reports the reference among its
// references, so the tree is stored, loaded and deleted with its holder.
//
// A new field makes a new empty tree, registered with the thread's object
// space, whose type ids come from the thread's store (0 and 0 without a
// thread persistent space: the tree then works through the operations of
// K and V and takes its ids before its first write). Copying a field copies
// its tree; assigning assigns the trees; comparison and printing go through
// the trees; the binary form is the reference alone.
//
// Generic code reaches a map field through IXMap (with IKeyType and
// IBiDirIterator), whose tables the field record's MapTables words point at.
//
// A tree read from the store takes its key and value types from the ids it
// holds; every access that reads or writes its entries as the field's key
// and value types (the field's own functions and IXMap's) first has the
// tree's types checked against the declared ones (MapField::Typed), so that
// a damaged id raises CorruptLSSException instead of having the tree read
// the caller's key or value as another type.
#pragma once

#include <array>
#include <cstddef>
#include <new>

#include "ovObject/GeneratedCode.h"
#include "ovObject/GenericContainers.h"
#include "ovObject/TypeOps.h"
#include "ovPersistStore/GeneratedPersistable.h"
#include "ovPersistStore/Pref.h"

namespace orvo {

class BPlusTree;
struct BPlusTreeIterator;
class ReflectionByteCodeValue;

// What a map type knows of itself: its key and value operations (from the
// C++ types), their stored descriptions once its field was described, and
// its IXMap table.
struct MapFieldType {
  const TypeOps* keyOps = nullptr;
  const TypeOps* valueOps = nullptr;
  const ReflectionByteCodeValue* keyDescription = nullptr;
  const ReflectionByteCodeValue* valueDescription = nullptr;
  const TypeOps* mapOps = nullptr;
};

namespace MapField {

// A new empty tree of the type's key and value types in the field (a
// transient reference), registered with the thread's object space.
void ConstructEmpty(PrefBase& field, const MapFieldType& type);
// A deep copy of the source's tree; a null source raises
// DerefNullPrefException.
void ConstructCopy(PrefBase& field, const PrefBase& source);
// The field's tree; DerefNullPrefException for a null field.
BPlusTree& TreeOf(const PrefBase& field);
// The field, its tree's key and value types found to be the type's (once
// per read of the tree): CorruptLSSException when the store's ids resolved
// them to other types.
const PrefBase& Typed(const PrefBase& field, const MapFieldType& type);
void Assign(const PrefBase& field, const PrefBase& source);
bool Equal(const PrefBase& a, const PrefBase& b);
bool Less(const PrefBase& a, const PrefBase& b);
void Print(TextWriter& w, const PrefBase& field);
// The key's and the value's operations (the value's null for a set).
void ResolveKeyValueTypeOps(const PrefBase& field, const TypeOps*& keyOps, const TypeOps*& valueOps);
// By a serialised key: the entry's value, or null; the input after the key.
InputArchive Search(const PrefBase& field, InputArchive key, void*& payload);
// The same, inserting a default value when absent.
InputArchive DeserialiseAndInsert(const PrefBase& field, InputArchive key, void*& payload);
void* Insert(const PrefBase& field, const void* key);
ssize32 Size(const PrefBase& field);
ssize32 GetPayloadOffset(const PrefBase& field);
ptr<IBiDirIterator> GetIterator(const PrefBase& field);
ptr<IKeyType> GetKeyType(const PrefBase& field);

// Records the descriptions of the key and value types from the map's type
// byte code (in a field record), and registers the map's operations under
// that code and the key's and value's where the program has none.
void Describe(MapFieldType& type, const octet* code, StringTable strings);

}  // namespace MapField

template <class K, class V>
class map;

namespace gen {

// The collector's and the store's visits of a map field: its reference.
template <class K, class V>
void VisitField(IObjectVisitor& v, const map<K, V>& m);
template <class K, class V>
void VisitPrefField(IPrefVisitor& v, map<K, V>& m);

// The operations of a field type, as the generated fields use them.
template <class T>
struct FieldOps {
  static bool Equal(const T& a, const T& b) { return gen::Equal(a, b); }
  static bool Less(const T& a, const T& b) { return gen::Order(a, b) < 0; }
  static void Print(TextWriter& w, const T& v) { PrintField(w, v); }
  static void Serialise(Archive& ar, const T& v) { WriteField(ar, v); }
  static InputArchive Deserialise(InputArchive in, T& v) { return ReadField(in, v); }
  static void VisitObjects(IObjectVisitor& visitor, const T& v)
    requires requires { VisitField(visitor, v); }
  {
    VisitField(visitor, v);
  }
  static void VisitPrefs(IPrefVisitor& visitor, T& v)
    requires requires { VisitPrefField(visitor, v); }
  {
    VisitPrefField(visitor, v);
  }
};

template <class T>
inline constexpr TypeOps kFieldTypeOps = MakeTypeOps<T, FieldOps<T>>();

// The IXMap table of a map type, and the MapTables words of a field of that
// type: its own table, then those of the maps nested in its values.
template <class M>
struct MapTableWords {
  static constexpr std::array<const void*, 0> kWords{};
};

}  // namespace gen

// A map field.
template <class K, class V>
class map {
 public:
  using key_type = K;
  using mapped_type = V;

  map() { MapField::ConstructEmpty(tree_, Type()); }
  map(const map& o) { MapField::ConstructCopy(tree_, o.TypedReference()); }
  map& operator=(const map& o) {
    if (this != &o) MapField::Assign(TypedReference(), o.TypedReference());
    return *this;
  }
  ~map() = default;

  // The value of the key, or null.
  V* Find(const K& key) const;
  // The value of the key; a default one is inserted when absent.
  V& operator[](const K& key) const { return *static_cast<V*>(MapField::Insert(TypedReference(), &key)); }
  bool Erase(const K& key) const;
  ssize32 size() const { return MapField::Size(tree_); }
  BPlusTree& Tree() const { return MapField::TreeOf(TypedReference()); }
  PrefBase& Reference() { return tree_; }
  const PrefBase& Reference() const { return tree_; }
  // The reference, its tree's types checked against K and V.
  const PrefBase& TypedReference() const { return MapField::Typed(tree_, Type()); }

  static MapFieldType& Type();
  static const IXMap::Table kXMapTable;

  friend bool operator==(const map& a, const map& b) {
    return MapField::Equal(a.TypedReference(), b.TypedReference());
  }
  friend bool operator<(const map& a, const map& b) { return MapField::Less(a.TypedReference(), b.TypedReference()); }
  friend void Print(TextWriter& w, const map& m) { MapField::Print(w, m.TypedReference()); }
  friend void SerialiseValue(Archive& ar, const map& m) { SerialisePref(ar, m.tree_); }
  friend InputArchive DeserialiseValue(InputArchive in, map& m) {
    m.tree_.ClearCache();
    return DeserialisePref(in, m.tree_);
  }

 private:
  static const PrefBase& Typed(void* self) { return static_cast<map*>(self)->TypedReference(); }
  static void XConstruct(void* self) { new (self) map(); }
  static InputArchive XSearch(void* self, InputArchive key, void*& payload) {
    return MapField::Search(Typed(self), key, payload);
  }
  static void* XInsert(void* self, const void* key) { return MapField::Insert(Typed(self), key); }
  static InputArchive XDeserialiseAndInsert(void* self, InputArchive key, void*& payload) {
    return MapField::DeserialiseAndInsert(Typed(self), key, payload);
  }
  static ssize32 XSize(void* self) { return MapField::Size(static_cast<map*>(self)->tree_); }
  static ssize32 XPayloadOffset(void* self) { return MapField::GetPayloadOffset(Typed(self)); }
  static ptr<IBiDirIterator> XIterator(void* self) { return MapField::GetIterator(Typed(self)); }
  static ptr<IKeyType> XKeyType(void* self) { return MapField::GetKeyType(Typed(self)); }

  PrefBase tree_;
};

static_assert(sizeof(map<int32, int32>) == sizeof(PrefBase), "a map field is its reference");

template <class K, class V>
MapFieldType& map<K, V>::Type() {
  static MapFieldType type{&gen::kFieldTypeOps<K>, &gen::kFieldTypeOps<V>, nullptr, nullptr,
                           &gen::kFieldTypeOps<map<K, V>>};
  return type;
}

template <class K, class V>
const IXMap::Table map<K, V>::kXMapTable = {&XConstruct, &XSearch,        &XInsert,    &XDeserialiseAndInsert,
                                            &XSize,      &XPayloadOffset, &XIterator, &XKeyType};

namespace MapField {
void* FindValue(const PrefBase& field, const void* key);
bool Erase(const PrefBase& field, const void* key);
}  // namespace MapField

template <class K, class V>
V* map<K, V>::Find(const K& key) const {
  return static_cast<V*>(MapField::FindValue(TypedReference(), &key));
}

template <class K, class V>
bool map<K, V>::Erase(const K& key) const {
  return MapField::Erase(TypedReference(), &key);
}

namespace gen {

template <class K, class V>
struct MapTableWords<map<K, V>> {
  static constexpr std::array<const void*, 1 + MapTableWords<V>::kWords.size()> Make() {
    std::array<const void*, 1 + MapTableWords<V>::kWords.size()> w{};
    w[0] = &map<K, V>::kXMapTable;
    for (std::size_t i = 0; i < MapTableWords<V>::kWords.size(); ++i) w[i + 1] = MapTableWords<V>::kWords[i];
    return w;
  }
  static constexpr std::array<const void*, 1 + MapTableWords<V>::kWords.size()> kWords = Make();
};

// The record of a map model field: its MapTables words, and the field's
// type described for the store on first use of the record.
template <class M>
const ReflectedModelField MapModelField(const char* name, std::size_t offset, const octet* code, RSN added,
                                        RSN dropped, StringTable strings) {
  MapField::Describe(M::Type(), code, strings);
  return ReflectedModelField{name, static_cast<ssize32>(offset), code, added, dropped,
                             MapTableWords<M>::kWords.data()};
}

template <class K, class V>
void VisitField(IObjectVisitor& v, const map<K, V>& m) {
  m.Reference().VisitPref(v);
}
template <class K, class V>
void VisitPrefField(IPrefVisitor& v, map<K, V>& m) {
  v.VisitPref(m.Reference());
}

}  // namespace gen

}  // namespace orvo
