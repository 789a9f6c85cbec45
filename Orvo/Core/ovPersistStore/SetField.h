// Set fields of model classes: `xset<T>` in a declaration becomes
// orvo::xset<T>, one persistent reference to a BPlusTree of keys alone, as
// a map field is one to a tree of entries (MapField.h): the tree is stored,
// loaded and deleted with its holder; copying a field copies its tree,
// assigning assigns the trees; comparison and printing go through the
// trees; the binary form is the reference alone.
//
// Generic code reaches a set field through IXSet, whose table the field
// record's MapTables word points at. Accesses by the key type have the
// tree's types checked first, as a map field's (MapField.h).
//
// A set held by a stored object (its tree has an OID) changes only through
// the recorded set writes (gen::InsertIntoSetField, gen::EraseFromSetField,
// and gen::AssignField of a whole set, which the generated InsertIntoF,
// EraseFromF and SetF call): they tell the operation hook of every element
// that enters or leaves, so that replicas learn of it, and invalidate the
// field's readers. xset's own Insert and Erase raise
// ProgrammingErrorException for such a set.
#pragma once

#include "ovObject/GenericContainers.h"
#include "ovObject/ModelMixin.h"
#include "ovPersistStore/MapField.h"
#include "ovUtils/Path.h"

namespace orvo {

namespace SetField {

// By a serialised key; each answers the input after the key.
InputArchive Insert(const PrefBase& field, InputArchive key, bool* inserted = nullptr);
InputArchive Delete(const PrefBase& field, InputArchive key, bool* erased = nullptr);
InputArchive Find(const PrefBase& field, InputArchive key, bool& found);
// By a key value.
bool InsertKey(const PrefBase& field, const void* key);
bool Contains(const PrefBase& field, const void* key);
ptr<IObject> GetRootNode(const PrefBase& field);
// Records the key type's description from the set's type byte code, and
// registers the set's and the key's operations where the program has none.
void Describe(MapFieldType& type, const octet* code, StringTable strings);

// Raises ProgrammingErrorException when the set is a stored one and no
// recorded set write is changing it on this thread.
void CheckDirectEdit(const PrefBase& field);
// The recorded set writes' bodies: the key enters (leaves) the set of the
// field at path in owner; the hook is told as a set of `references`
// (persistent references, through its 16-byte set slots before the change,
// so that a new object is made persistent first) or of values (through
// InsertIntoSet / EraseFromSet after the change, with the element's path:
// the field's, then the key's stored form); the field's readers are
// invalidated. A set of values reports every call, changed or not (the
// element's latest intent wins over a concurrent opposite one); a set of
// references only a change. True when the set changed.
bool InsertRecorded(const Path& path, const PrefBase& field, const void* key, bool references, ptr<IObject> owner);
bool EraseRecorded(const Path& path, const PrefBase& field, const void* key, bool references, ptr<IObject> owner);
// The field's set becomes a copy of value's, through the two above.
void AssignRecorded(const Path& path, const PrefBase& field, const PrefBase& value, bool references,
                    ptr<IObject> owner);

}  // namespace SetField

template <class T>
class xset {
 public:
  using key_type = T;

  xset() { MapField::ConstructEmpty(tree_, Type()); }
  xset(const xset& o) { MapField::ConstructCopy(tree_, o.TypedReference()); }
  xset& operator=(const xset& o) {
    if (this != &o) MapField::Assign(TypedReference(), o.TypedReference());
    return *this;
  }
  ~xset() = default;

  // True when the key was not there. Not for a set of a stored object,
  // which changes through its holder's recorded writes.
  bool Insert(const T& key) const {
    SetField::CheckDirectEdit(tree_);
    return SetField::InsertKey(TypedReference(), &key);
  }
  bool Erase(const T& key) const {
    SetField::CheckDirectEdit(tree_);
    return MapField::Erase(TypedReference(), &key);
  }
  bool Contains(const T& key) const { return SetField::Contains(TypedReference(), &key); }
  ssize32 size() const { return MapField::Size(tree_); }
  BPlusTree& Tree() const { return MapField::TreeOf(TypedReference()); }
  PrefBase& Reference() { return tree_; }
  const PrefBase& Reference() const { return tree_; }
  // The reference, its tree's key type checked against T.
  const PrefBase& TypedReference() const { return MapField::Typed(tree_, Type()); }

  static MapFieldType& Type();
  static const IXSet::Table kXSetTable;

  friend bool operator==(const xset& a, const xset& b) {
    return MapField::Equal(a.TypedReference(), b.TypedReference());
  }
  friend bool operator<(const xset& a, const xset& b) { return MapField::Less(a.TypedReference(), b.TypedReference()); }
  friend void Print(TextWriter& w, const xset& s) { MapField::Print(w, s.TypedReference()); }
  friend void SerialiseValue(Archive& ar, const xset& s) { SerialisePref(ar, s.tree_); }
  friend InputArchive DeserialiseValue(InputArchive in, xset& s) {
    s.tree_.ClearCache();
    return DeserialisePref(in, s.tree_);
  }

 private:
  static const PrefBase& Of(void* self) { return static_cast<xset*>(self)->tree_; }
  static const PrefBase& Typed(void* self) { return static_cast<xset*>(self)->TypedReference(); }
  static void XConstruct(void* self) { new (self) xset(); }
  static InputArchive XInsert(void* self, InputArchive key) { return SetField::Insert(Typed(self), key); }
  static InputArchive XDelete(void* self, InputArchive key) { return SetField::Delete(Typed(self), key); }
  static InputArchive XFind(void* self, InputArchive key, bool& found) {
    return SetField::Find(Typed(self), key, found);
  }
  static ssize32 XSize(void* self) { return MapField::Size(Of(self)); }
  static void XSerialise(void* self, Archive& a) { SerialisePref(a, Of(self)); }
  static InputArchive XDeserialise(void* self, InputArchive in) {
    return DeserialiseValue(in, *static_cast<xset*>(self));
  }
  static ptr<IObject> XRootNode(void* self) { return SetField::GetRootNode(Of(self)); }
  static ptr<IBiDirIterator> XIterator(void* self) { return MapField::GetIterator(Typed(self)); }
  static InputArchive XScanOver(void*, InputArchive in) {
    PrefBase skipped;
    return DeserialisePref(in, skipped);
  }
  static ptr<IKeyType> XKeyType(void* self) { return MapField::GetKeyType(Typed(self)); }

  PrefBase tree_;
};

static_assert(sizeof(xset<int32>) == sizeof(PrefBase), "a set field is its reference");

template <class T>
MapFieldType& xset<T>::Type() {
  static MapFieldType type{&gen::kFieldTypeOps<T>, nullptr, nullptr, nullptr, &gen::kFieldTypeOps<xset<T>>};
  return type;
}

template <class T>
const IXSet::Table xset<T>::kXSetTable = {&XConstruct, &XInsert,    &XDelete,    &XFind,     &XSize,    &XSerialise,
                                          &XDeserialise, &XRootNode, &XIterator, &XScanOver, &XKeyType};

namespace gen {

template <class T>
struct MapTableWords<xset<T>> {
  static constexpr std::array<const void*, 1> kWords{&xset<T>::kXSetTable};
};

// The record of a set model field: its MapTables word, and the key type
// described for the store on first use of the record.
template <class S>
const ReflectedModelField SetModelField(const char* name, std::size_t offset, const octet* code, RSN added,
                                        RSN dropped, StringTable strings) {
  SetField::Describe(S::Type(), code, strings);
  return ReflectedModelField{name, static_cast<ssize32>(offset), code, added, dropped,
                             MapTableWords<S>::kWords.data()};
}

// The recorded writes of a set model field (see the top of the file);
// true when the set changed.
template <class T>
bool InsertIntoSetField(const Path& path, const xset<T>* set, const T& key, ptr<IObject> owner) {
  return SetField::InsertRecorded(path, set->TypedReference(), &key, PersistentReference<T>, owner);
}
template <class T>
bool EraseFromSetField(const Path& path, const xset<T>* set, const T& key, ptr<IObject> owner) {
  return SetField::EraseRecorded(path, set->TypedReference(), &key, PersistentReference<T>, owner);
}

// A whole set assigned: recorded element by element, the members that
// leave first, then those that enter.
template <class T>
void AssignField(const Path& path, xset<T>* field, const xset<T>& value, ptr<IObject> owner) {
  if (field != &value)
    SetField::AssignRecorded(path, field->TypedReference(), value.TypedReference(), PersistentReference<T>, owner);
}

template <class T>
void VisitField(IObjectVisitor& v, const xset<T>& s) {
  s.Reference().VisitPref(v);
}
template <class T>
void VisitPrefField(IPrefVisitor& v, xset<T>& s) {
  v.VisitPref(s.Reference());
}

}  // namespace gen

}  // namespace orvo
