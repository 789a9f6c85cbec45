#include "ovPersistStore/MapField.h"

#include "ovPersistStore/SetField.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "ovObject/ObjectSpace.h"
#include "ovObject/ReflectionExceptions.h"
#include "ovObject/ReflectionByteCode.h"
#include "ovObject/ReflectionByteCodeValue.h"
#include "ovPersistStore/BPlusTree.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/ThreadPSpace.h"

namespace orvo {

namespace {

// One key value made and destroyed through its operations, in a buffer of
// its own (on the stack up to 256 bytes).
class KeyBuffer {
 public:
  explicit KeyBuffer(const TypeOps& ops) : ops_(ops) {
    key_ = ops.size <= static_cast<int32>(sizeof(small_)) ? small_ : static_cast<octet*>(std::malloc(ops.size));
    if (key_ == nullptr) throw std::bad_alloc();
    ops.ConstructN(key_, 0, 1);
  }
  ~KeyBuffer() {
    ops_.DestructN(key_, 0, 1);
    if (key_ != small_) std::free(key_);
  }
  KeyBuffer(const KeyBuffer&) = delete;
  KeyBuffer& operator=(const KeyBuffer&) = delete;
  void* Get() { return key_; }
  InputArchive Read(InputArchive in) { return ops_.DeserialiseN(in, key_, 0, 1); }

 private:
  const TypeOps& ops_;
  alignas(std::max_align_t) octet small_[256];
  octet* key_;
};

// The key archiving of a map field: the object is the field.
void SerialiseKey(void* self, Archive& a, const void* address) {
  const TypeOps* k = nullptr;
  const TypeOps* v = nullptr;
  MapField::ResolveKeyValueTypeOps(*static_cast<PrefBase*>(self), k, v);
  k->SerialiseN(a, address, 0, 1);
}

InputArchive DeserialiseKey(void* self, InputArchive in, void* address) {
  const TypeOps* k = nullptr;
  const TypeOps* v = nullptr;
  MapField::ResolveKeyValueTypeOps(*static_cast<PrefBase*>(self), k, v);
  return k->DeserialiseN(in, address, 0, 1);
}

InputArchive SkipKey(void* self, InputArchive in) {
  const TypeOps* k = nullptr;
  const TypeOps* v = nullptr;
  MapField::ResolveKeyValueTypeOps(*static_cast<PrefBase*>(self), k, v);
  KeyBuffer key(*k);
  return key.Read(in);
}

const IKeyType::Table kKeyTypeTable = {&SerialiseKey, &DeserialiseKey, &SkipKey};

// An iterator over a tree's entries. It yields no entry at an index beyond
// its leaf (the end, or a tree that was empty when the iterator was made);
// Next and Prev cross to the neighbouring leaves and stop at the ends.
struct TreeIterator {
  BPlusTreeIterator at;

  bool AtEntry() const { return at.leaf != nullptr && at.index >= 0 && at.index < at.leaf->count; }
};

void CloseIterator(void* self) { delete static_cast<TreeIterator*>(self); }
const void* IteratorElement(void* self) {
  const TreeIterator& i = *static_cast<TreeIterator*>(self);
  return i.AtEntry() ? i.at.Key() : nullptr;
}
void IteratorNext(void* self) {
  TreeIterator& i = *static_cast<TreeIterator*>(self);
  if (i.AtEntry()) ++i.at;
}
void IteratorPrev(void* self) {
  TreeIterator& i = *static_cast<TreeIterator*>(self);
  if (i.at.leaf != nullptr && (i.at.index > 0 || i.at.leaf->prev.IsSet())) --i.at;
}

const IBiDirIterator::Table kIteratorTable = {&CloseIterator, &IteratorElement, &IteratorNext, &IteratorPrev};

// Descriptions live as long as the process.
std::mutex describeMutex;

const ReflectionByteCodeValue* Keep(ReflectionByteCode type) {
  return new ReflectionByteCodeValue(type);
}

void RegisterIfAbsent(const ReflectionByteCodeValue& description, const TypeOps* ops) {
  if (ops == nullptr || GetTypeOpsFromByteCode(description.GetByteCode()) != nullptr) return;
  GetTheTypeOpsRegistry().Register(description, ops);
}

// Records the key (and, for a map, the value) description of a map or set
// type, and registers the operations of the key, the value and the whole
// type where the program has none.
void DescribeContainer(MapFieldType& type, const octet* code, StringTable strings, ETypeByteCode kind) {
  std::lock_guard lock(describeMutex);
  if (type.keyDescription != nullptr) return;
  ReflectionByteCode container(code, strings);
  container.AdvanceToUnderlyingType();
  if (container.ReadType() != kind)
    throw ProgrammingErrorException(kind == FT_MAP ? "MapField::Describe : not a map type"
                                                   : "SetField::Describe : not a set type");
  const ReflectionByteCodeValue whole(container);
  ReflectionByteCode key = container;
  key.increment();
  const ReflectionByteCodeValue* keyDescription = Keep(key);
  RegisterIfAbsent(*keyDescription, type.keyOps);
  if (kind == FT_MAP) {
    ReflectionByteCode value = key;
    value.ScanType();
    const ReflectionByteCodeValue* valueDescription = Keep(value);
    RegisterIfAbsent(*valueDescription, type.valueOps);
    type.valueDescription = valueDescription;
  }
  RegisterIfAbsent(whole, type.mapOps);
  type.keyDescription = keyDescription;
}

}  // namespace

namespace MapField {

BPlusTree& TreeOf(const PrefBase& field) {
  const ptr<IPersistable> o = DerefPref(field);
  if (!o) throw DerefNullPrefException();
  if (o.GetReflectedClass() != &BPlusTree::Record())
    throw TypeMismatchException(o.GetReflectedClass(), &IPersistable::GetReflectedInterface());
  return *static_cast<BPlusTree*>(o.Object);
}

void ConstructEmpty(PrefBase& field, const MapFieldType& type) {
  BPlusTreeTypes t;
  t.keyOps = type.keyOps;
  t.valueOps = type.valueOps;
  t.keyDescription = type.keyDescription;
  t.valueDescription = type.valueDescription;
  if (PSpace* space = GetThreadPSpace(); space != nullptr && t.keyDescription != nullptr) {
    t.EnsureIds();
  }
  t.Resolve();
  BPlusTree* tree = new BPlusTree(t);
  new (&field) PrefBase(tree->AsIPersistable());
  RegisterGcObject(tree->AsIObject());
}

void ConstructCopy(PrefBase& field, const PrefBase& source) {
  BPlusTree& from = TreeOf(source);
  BPlusTree* tree = new BPlusTree(from.GetTypes());
  new (&field) PrefBase(tree->AsIPersistable());
  RegisterGcObject(tree->AsIObject());
  *tree = from;
}

void Assign(const PrefBase& field, const PrefBase& source) { TreeOf(field) = TreeOf(source); }

bool Equal(const PrefBase& a, const PrefBase& b) { return TreeOf(a).Equals(TreeOf(b)); }

bool Less(const PrefBase& a, const PrefBase& b) { return TreeOf(a).Less(TreeOf(b)); }

void Print(TextWriter& w, const PrefBase& field) { TreeOf(field).Print(w); }

void ResolveKeyValueTypeOps(const PrefBase& field, const TypeOps*& keyOps, const TypeOps*& valueOps) {
  const BPlusTreeTypes& t = TreeOf(field).GetTypes();
  keyOps = t.keyOps;
  valueOps = t.valueOps;
}

void* FindValue(const PrefBase& field, const void* key) { return TreeOf(field).FindValue(key); }

bool Erase(const PrefBase& field, const void* key) { return TreeOf(field).Erase(key); }

void* Insert(const PrefBase& field, const void* key) { return TreeOf(field)[key]; }

InputArchive Search(const PrefBase& field, InputArchive in, void*& payload) {
  BPlusTree& tree = TreeOf(field);
  KeyBuffer key(*tree.GetTypes().keyOps);
  in = key.Read(in);
  payload = tree.FindValue(key.Get());
  return in;
}

InputArchive DeserialiseAndInsert(const PrefBase& field, InputArchive in, void*& payload) {
  BPlusTree& tree = TreeOf(field);
  KeyBuffer key(*tree.GetTypes().keyOps);
  in = key.Read(in);
  payload = tree[key.Get()];
  return in;
}

ssize32 Size(const PrefBase& field) { return TreeOf(field).GetSize(); }

ssize32 GetPayloadOffset(const PrefBase& field) { return TreeOf(field).GetTypes().valueOffset; }

ptr<IBiDirIterator> GetIterator(const PrefBase& field) {
  BPlusTree& tree = TreeOf(field);
  auto it = std::make_unique<TreeIterator>(TreeIterator{tree.begin()});
  return ptr<IBiDirIterator>(it.release(), &kIteratorTable);
}

ptr<IKeyType> GetKeyType(const PrefBase& field) {
  return ptr<IKeyType>(const_cast<PrefBase*>(&field), &kKeyTypeTable);
}

void Describe(MapFieldType& type, const octet* code, StringTable strings) {
  DescribeContainer(type, code, strings, FT_MAP);
}

}  // namespace MapField

namespace SetField {

namespace {

// A set's tree: its key operations and a key read from the input.
struct ReadKey {
  BPlusTree& tree;
  KeyBuffer key;
  InputArchive after;
  ReadKey(const PrefBase& field, InputArchive in)
      : tree(MapField::TreeOf(field)), key(*tree.GetTypes().keyOps), after(key.Read(in)) {}
};

}  // namespace

InputArchive Insert(const PrefBase& field, InputArchive in, bool* inserted) {
  ReadKey k(field, in);
  const bool done = k.tree.Insert(k.key.Get()).second;
  if (inserted) *inserted = done;
  return k.after;
}

InputArchive Delete(const PrefBase& field, InputArchive in, bool* erased) {
  ReadKey k(field, in);
  const bool done = k.tree.Erase(k.key.Get());
  if (erased) *erased = done;
  return k.after;
}

InputArchive Find(const PrefBase& field, InputArchive in, bool& found) {
  ReadKey k(field, in);
  found = !(k.tree.Find(k.key.Get()) == k.tree.end());
  return k.after;
}

bool InsertKey(const PrefBase& field, const void* key) { return MapField::TreeOf(field).Insert(key).second; }

bool Contains(const PrefBase& field, const void* key) {
  BPlusTree& tree = MapField::TreeOf(field);
  return !(tree.Find(key) == tree.end());
}

ptr<IObject> GetRootNode(const PrefBase& field) {
  const ptr<IPersistable> root = DerefPref(MapField::TreeOf(field).GetRoot());
  return root ? AsIObject(root) : ptr<IObject>();
}

void Describe(MapFieldType& type, const octet* code, StringTable strings) {
  DescribeContainer(type, code, strings, FT_SET);
}

}  // namespace SetField


}  // namespace orvo
