/*
 * Implements map and set fields of model classes as operations on the BPlusTree that the field's
 * one reference leads to. Functions that take a field resolve it to its tree through TreeOf and
 * work on keys and values through the type operations the tree holds, so no key or value type is
 * fixed here at compile time. A key that arrives serialised is first read into a KeyBuffer and
 * then handed to the tree in memory form. Recorded set writes all pass through Change, which
 * reports to the operation hook and invalidates the model field, while a per-thread count lets
 * CheckDirectEdit tell them from direct edits.
 */
#include "ovPersistStore/MapField.h"

#include "ovPersistStore/SetField.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "ovObject/ModelFieldNodes.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/OperationCallBacks.h"
#include "ovObject/ReflectionExceptions.h"
#include "ovObject/ReflectionByteCode.h"
#include "ovObject/ReflectionByteCodeValue.h"
#include "ovPersistStore/BPlusTree.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/PathStreams.h"

namespace orvo {

namespace {

// One key value made and destroyed through its operations, in a buffer of
// its own (on the stack up to 256 bytes).
class KeyBuffer {
 public:
  // A 16-byte key lives in small_, a 300-byte one is allocated. A failed allocation throws before
  // ConstructN, and since the constructor has not finished, the destructor does not run on a key
  // that was never made.
  explicit KeyBuffer(const TypeOps& ops) : ops_(ops) {
    key_ = ops.size <= static_cast<int32>(sizeof(small_)) ? small_ : static_cast<octet*>(std::malloc(ops.size));
    if (key_ == nullptr) throw std::bad_alloc();
    ops.ConstructN(key_, 0, 1);
  }
  // The key is destroyed before its memory goes; comparing with small_ tells whether that memory
  // came from malloc.
  ~KeyBuffer() {
    ops_.DestructN(key_, 0, 1);
    if (key_ != small_) std::free(key_);
  }
  // Not copyable, since key_ may point into the object's own small_, and a copied pointer would
  // have the key destroyed twice.
  KeyBuffer(const KeyBuffer&) = delete;
  KeyBuffer& operator=(const KeyBuffer&) = delete;
  void* Get() { return key_; }
  // Overwrites the key made by the constructor and returns the input just after it.
  InputArchive Read(InputArchive in) { return ops_.DeserialiseN(in, key_, 0, 1); }

 private:
  // Held by reference, so the operations must outlive the buffer.
  const TypeOps& ops_;
  alignas(std::max_align_t) octet small_[256];
  octet* key_;
};

// The key archiving of a map field: the object is the field.
void SerialiseKey(void* self, Archive& a, const void* address) {
  // self is the field's PrefBase, as GetKeyType packs it. The value operations are resolved along
  // with the key's and ignored.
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
  // The length of a stored key is known only to its own operations, so skipping means reading it
  // into a throwaway buffer and returning the input after it.
  const TypeOps* k = nullptr;
  const TypeOps* v = nullptr;
  MapField::ResolveKeyValueTypeOps(*static_cast<PrefBase*>(self), k, v);
  KeyBuffer key(*k);
  return key.Read(in);
}

// The entries are positional and must keep the order of the slots in IKeyType::Table.
const IKeyType::Table kKeyTypeTable = {&SerialiseKey, &DeserialiseKey, &SkipKey};

// An iterator over a tree's entries. It yields no entry at an index beyond
// its leaf (the end, or a tree that was empty when the iterator was made);
// Next and Prev cross to the neighbouring leaves and stop at the ends.
struct TreeIterator {
  BPlusTreeIterator at;

  // In a leaf with 3 entries, indexes 0 to 2 are entries and 3 is past them. The null test must
  // come first, as the count is read through leaf.
  bool AtEntry() const { return at.leaf != nullptr && at.index >= 0 && at.index < at.leaf->count; }
};

// Frees the TreeIterator whose ownership GetIterator gave away.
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
  // Unlike Next this does not ask for AtEntry, so an iterator standing past the last entry can
  // step back. At index 0 it moves only when a previous leaf exists.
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
  // The lookup and the registration are two steps; DescribeContainer holds describeMutex across
  // both. Operations already registered for a type are left in place.
  if (ops == nullptr || GetTypeOpsFromByteCode(description.GetByteCode()) != nullptr) return;
  GetTheTypeOpsRegistry().Register(description, ops);
}

// Records the key (and, for a map, the value) description of a map or set
// type, and registers the operations of the key, the value and the whole
// type where the program has none.
void DescribeContainer(MapFieldType& type, const octet* code, StringTable strings, ETypeByteCode kind) {
  std::lock_guard lock(describeMutex);
  // A set keyDescription marks the type as described, so repeated calls for the same type do
  // nothing.
  if (type.keyDescription != nullptr) return;
  ReflectionByteCode container(code, strings);
  container.AdvanceToUnderlyingType();
  if (container.ReadType() != kind)
    throw ProgrammingErrorException(kind == FT_MAP ? "MapField::Describe : not a map type"
                                                   : "SetField::Describe : not a set type");
  const ReflectionByteCodeValue whole(container);
  // The key's type code follows the container's own code. The copy leaves container where it was.
  ReflectionByteCode key = container;
  key.increment();
  const ReflectionByteCodeValue* keyDescription = Keep(key);
  RegisterIfAbsent(*keyDescription, type.keyOps);
  if (kind == FT_MAP) {
    ReflectionByteCode value = key;
    // Passes over the whole key type, which may take several codes, to where the value type
    // begins.
    value.ScanType();
    const ReflectionByteCodeValue* valueDescription = Keep(value);
    RegisterIfAbsent(*valueDescription, type.valueOps);
    type.valueDescription = valueDescription;
  }
  RegisterIfAbsent(whole, type.mapOps);
  // Assigned last because it is the mark tested at the top: if a step above throws, the type still
  // counts as undescribed and a later call tries again.
  type.keyDescription = keyDescription;
}

}  // namespace

namespace MapField {

BPlusTree& TreeOf(const PrefBase& field) {
  const ptr<IPersistable> o = DerefPref(field);
  if (!o) throw DerefNullPrefException();
  // The cast below is valid only for an object whose record is exactly BPlusTree's, so any other
  // class is rejected first.
  if (o.GetReflectedClass() != &BPlusTree::Record())
    throw TypeMismatchException(o.GetReflectedClass(), &IPersistable::GetReflectedInterface());
  return *static_cast<BPlusTree*>(o.Object);
}

const PrefBase& Typed(const PrefBase& field, const MapFieldType& type) {
  // Returns the field itself so that callers can put the check inside an argument list.
  TreeOf(field).CheckDeclaredTypes(type.keyOps, type.valueOps, type.keyDescription, type.valueDescription);
  return field;
}

void ConstructEmpty(PrefBase& field, const MapFieldType& type) {
  BPlusTreeTypes t;
  t.keyOps = type.keyOps;
  t.valueOps = type.valueOps;
  t.keyDescription = type.keyDescription;
  t.valueDescription = type.valueDescription;
  // Ids need both a thread space and the stored descriptions, so a type not yet described goes on
  // without them even when the thread has a space.
  if (PSpace* space = GetThreadPSpace(); space != nullptr && t.keyDescription != nullptr) {
    t.EnsureIds();
  }
  t.Resolve();
  BPlusTree* tree = new BPlusTree(t);
  // Placement new does not destroy what the storage held, so the field must not yet own a
  // reference that needs releasing.
  new (&field) PrefBase(tree->AsIPersistable());
  RegisterGcObject(tree->AsIObject());
}

void ConstructCopy(PrefBase& field, const PrefBase& source) {
  BPlusTree& from = TreeOf(source);
  // The types come from the source's tree, not from a declared type. The new tree is referenced
  // and registered before the entries are copied, so if the copying throws, the object space
  // already knows it.
  BPlusTree* tree = new BPlusTree(from.GetTypes());
  new (&field) PrefBase(tree->AsIPersistable());
  RegisterGcObject(tree->AsIObject());
  *tree = from;
}

// The field keeps its own tree and reference; only the tree's contents are replaced.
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
  // The input after the key is returned whether or not the entry exists, so the caller can read
  // on; only payload tells the outcome.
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
  // The payload points into the tree, while the key buffer is gone on return.
  payload = tree[key.Get()];
  return in;
}

ssize32 Size(const PrefBase& field) { return TreeOf(field).GetSize(); }

ssize32 GetPayloadOffset(const PrefBase& field) { return TreeOf(field).GetTypes().valueOffset; }

ptr<IBiDirIterator> GetIterator(const PrefBase& field) {
  BPlusTree& tree = TreeOf(field);
  // The unique_ptr owns the iterator until it is paired with its table; from then on the holder of
  // the pair must close it.
  auto it = std::make_unique<TreeIterator>(TreeIterator{tree.begin()});
  return ptr<IBiDirIterator>(it.release(), &kIteratorTable);
}

ptr<IKeyType> GetKeyType(const PrefBase& field) {
  // No object is made: the field itself serves as the key type, so the result must not outlive the
  // field. The cast only fits the pair's pointer type, as the table's functions just read through
  // it.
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
  // Members are initialised in declaration order, which matters here: key needs the tree's
  // operations, and after is the result of reading into key.
  BPlusTree& tree;
  KeyBuffer key;
  InputArchive after;
  ReadKey(const PrefBase& field, InputArchive in)
      : tree(MapField::TreeOf(field)), key(*tree.GetTypes().keyOps), after(key.Read(in)) {}
};

}  // namespace

InputArchive Insert(const PrefBase& field, InputArchive in, bool* inserted) {
  ReadKey k(field, in);
  // The second member is false when the key was already present. Callers that don't need to know
  // pass null for inserted.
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
  // An unset root gives a null result, whereas a null field makes TreeOf throw.
  const ptr<IPersistable> root = DerefPref(MapField::TreeOf(field).GetRoot());
  return root ? AsIObject(root) : ptr<IObject>();
}

void Describe(MapFieldType& type, const octet* code, StringTable strings) {
  DescribeContainer(type, code, strings, FT_SET);
}

namespace {

// How many recorded set writes are changing sets on this thread.
thread_local int recordedEdits = 0;

class RecordedEdit {
 public:
  // A count rather than a flag, so that a recorded write made inside another one goes 1, 2, 1 and
  // the outer one stays marked. The destructor lowers it on exceptions too.
  RecordedEdit() { ++recordedEdits; }
  ~RecordedEdit() { --recordedEdits; }
  RecordedEdit(const RecordedEdit&) = delete;
  RecordedEdit& operator=(const RecordedEdit&) = delete;
};

// The path of the element key: the set's path, then the key's stored form.
Path ElementPath(const Path& path, BPlusTree& tree, const void* key) {
  PathAsOutputStream stream(path);
  {
    // The archive is flushed and destroyed before stream.path is read, so the path holds all of
    // the key's bytes.
    Archive ar(&stream);
    tree.GetTypes().keyOps->SerialiseN(ar, key, 0, 1);
    ar.Flush();
  }
  return stream.path;
}

// The 16-byte set slots of the hook, before a change of a set of
// references.
void ReportReferences(const Path& path, const PrefBase& field, const void* key, bool insert, ptr<IObject> owner) {
  IOperationCallBacks* hook = GetOperationCallBacks();
  if (hook == nullptr) return;
  // The event carries the set's own path; the element is identified by the reference in Elements.
  ModelFieldEvent e(owner, path, const_cast<PrefBase*>(&field));
  e.Elements = key;
  e.Count = 1;
  e.ElementSize = static_cast<ssize32>(sizeof(PrefBase));
  if (insert)
    hook->InsertIntoSet16(e);
  else
    hook->EraseFromSet16(e);
}

// The element slots of the hook, after a change of a set of values.
void ReportValue(const Path& path, BPlusTree& tree, const PrefBase& field, const void* key, bool insert,
                 ptr<IObject> owner) {
  IOperationCallBacks* hook = GetOperationCallBacks();
  if (hook == nullptr) return;
  // Built only after the hook test, so the key is not serialised when nobody listens.
  ModelFieldEvent e(owner, ElementPath(path, tree, key), const_cast<PrefBase*>(&field));
  e.Elements = key;
  e.Count = 1;
  e.ElementSize = tree.GetTypes().keyOps->size;
  if (insert)
    hook->InsertIntoSet(e);
  else
    hook->EraseFromSet(e);
}

bool Change(const Path& path, const PrefBase& field, const void* key, bool references, bool insert,
            ptr<IObject> owner) {
  RecordedEdit edit;
  BPlusTree& tree = MapField::TreeOf(field);
  bool changed;
  if (references) {
    // The hook makes a new object persistent, giving the reference its OID
    // before the set orders it.
    PrefBase ref = *static_cast<const PrefBase*>(key);
    // A reference with a null OID has no place in the set's order yet, so it counts as absent
    // without a search.
    const bool present = !ref.GetOid().IsNull() && !(tree.Find(&ref) == tree.end());
    // Inserting a present reference or erasing an absent one ends here, with no report and no
    // invalidation.
    if (present == insert) return false;
    // The hook is given the local copy, so an OID it assigns lands in ref, and the change below
    // must use ref, not key.
    ReportReferences(path, field, &ref, insert, owner);
    changed = insert ? tree.Insert(&ref).second : tree.Erase(&ref);
  } else {
    changed = insert ? tree.Insert(key).second : tree.Erase(key);
    ReportValue(path, tree, field, key, insert, owner);
  }
  InvalidateModelField(path, owner.Object);
  return changed;
}

// The stored forms of the keys of a that b lacks.
std::vector<Path> KeysMissingFrom(BPlusTree& a, BPlusTree& b) {
  // Serialised copies rather than pointers into the tree, because AssignRecorded changes that tree
  // while it walks the list.
  std::vector<Path> keys;
  for (auto it = a.begin(), end = a.end(); !(it == end); ++it)
    if (b.Find(it.Key()) == b.end()) keys.push_back(ElementPath(Path(), a, it.Key()));
  return keys;
}

}  // namespace

void CheckDirectEdit(const PrefBase& field) {
  // Passes when a recorded write is running on this thread, or when the field's reference has no
  // OID, so its tree is not a stored object.
  if (recordedEdits == 0 && !field.GetOid().IsNull())
    throw ProgrammingErrorException(
        "A set of a stored object changes only through its holder's recorded set writes "
        "(InsertIntoF, EraseFromF, SetF)");
}

bool InsertRecorded(const Path& path, const PrefBase& field, const void* key, bool references, ptr<IObject> owner) {
  return Change(path, field, key, references, true, owner);
}

bool EraseRecorded(const Path& path, const PrefBase& field, const void* key, bool references, ptr<IObject> owner) {
  return Change(path, field, key, references, false, owner);
}

void AssignRecorded(const Path& path, const PrefBase& field, const PrefBase& value, bool references,
                    ptr<IObject> owner) {
  BPlusTree& to = MapField::TreeOf(field);
  BPlusTree& from = MapField::TreeOf(value);
  // Both differences are taken before the first change. With {1, 2, 3} in the field and {2, 3, 4}
  // as the value, 1 is erased and 4 inserted; 2 and 3 are neither touched nor reported.
  const std::vector<Path> leaving = KeysMissingFrom(to, from);
  const std::vector<Path> entering = KeysMissingFrom(from, to);
  const TypeOps& keyOps = *to.GetTypes().keyOps;
  auto each = [&](const std::vector<Path>& keys, bool insert) {
    for (const Path& stored : keys) {
      // A fresh key for each stored form, rebuilt in memory because Change takes a key object, not
      // its bytes.
      KeyBuffer key(keyOps);
      key.Read(InputArchive(stored.begin(), stored.end()));
      Change(path, field, key.Get(), references, insert, owner);
    }
  };
  each(leaving, false);
  each(entering, true);
}

}  // namespace SetField


}  // namespace orvo
