// Fuzz target over the object store's own elements in a sound store file:
// the root metadata, the registry of spaces, a space's roots and deletion
// state, and the records of B+trees and their nodes (a map of numbers and a
// set of texts). A store is made once; each input picks one element and
// either edits its bytes (flips, sets, inserts, cuts) or replaces them
// with the input's own, writes it back through the store file, opens the
// store and the space, walks and changes both trees, runs the deletion
// steps, writes and closes. Each step either succeeds or raises one of the
// framework's exceptions; a crash, a hang or an unbounded allocation is a
// finding.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ovLss/OpenLSS.h"
#include "ovLss/fuzz/StoreFuzzing.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/ReflectionByteCode.h"
#include "ovObject/ReflectionByteCodeValue.h"
#include "ovObject/ThreadState.h"
#include "ovObject/TypeByteCode.h"
#include "ovPersistStore/BPlusTree.h"
#include "ovPersistStore/DirtyObjectSetWriter.h"
#include "ovPersistStore/OvPersistStoreModule.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/Guarded.h"
#include "ovUtils/ManualClock.h"

using namespace orvo;

namespace {

enum EElement { kRootMetadata, kRegistry, kRoots, kDeletionState, kMapTree, kMapInternal, kMapLeaf, kSetLeaf, kKinds };

const octet kInt64Code[] = {FT_INT64};
const octet kStringCode[] = {FT_STRING8};
constexpr int64 kMapEntries = 700;
constexpr int32 kSetEntries = 160;
// Entries a walk visits at most: a damaged chain of leaves may run in a
// circle.
constexpr int32 kMaxSteps = 4000;

PersistStoreSettings Settings() {
  PersistStoreSettings s;
  s.lssSettings.segmentSize = 0x4000;
  s.startObjectDeletion = false;
  return s;
}

struct Template {
  std::vector<octet> image;
  OID oids[kKinds];
  std::vector<octet> bytes[kKinds];
};

BPlusTreeTypes Types(PersistStore& store, const octet* key, const octet* value) {
  BPlusTreeTypes t;
  t.keyOps = GetTypeOpsFromByteCode(ReflectionByteCode(key, nullptr));
  t.keyId = store.GetTypeOpsId(ReflectionByteCodeValue(ReflectionByteCode(key, nullptr)), t.keyOps);
  if (value != nullptr) {
    t.valueOps = GetTypeOpsFromByteCode(ReflectionByteCode(value, nullptr));
    t.valueId = store.GetTypeOpsId(ReflectionByteCodeValue(ReflectionByteCode(value, nullptr)), t.valueOps);
  }
  t.Resolve();
  return t;
}

xstring Text(int64 n) {
  xstring s("text ");
  for (int64 i = n; i > 0; i /= 7) s.PushBack(static_cast<char>('a' + i % 7));
  return s;
}

std::vector<octet> ElementBytes(ILogStructuredStore& lss, OID oid) {
  std::vector<octet> out;
  if (IContiguousSerialElement* e = lss.ReadContiguousSerialElement(oid.low, oid.high)) {
    int32 size = 0;
    const octet* p = e->GetBuffer(size);
    out.assign(p, p + size);
    e->Release();
  }
  return out;
}

PersistStore* Open(std::vector<octet>& image, ManualClock& clock, EOpenMode mode) {
  LssEnvironment e;
  e.makeRAS = [&image](const char*, EOpenMode, const LssSettings&) { return std::make_unique<fuzz::ImageRAS>(image); };
  e.clock = &clock;
  return OpenPersistStore("fuzz.lss", mode, Settings(), e);
}

void MakeCurrent(PSpace* space) {
  SetThreadPSpace(space);
  SetThreadCSpace(space != nullptr ? space->GetCSpace() : nullptr);
}

// A store with the space "P": roots "map" (numbers by number, three levels
// of nodes) and "set" (texts), and a third tree dropped and queued for
// deletion, so that the deletion state holds work.
Template Make() {
  Template t;
  ManualClock clock;
  PersistStore* store = Open(t.image, clock, OM_CREATE_ALWAYS);
  PSpace* space = OpenPSpace(store, "P", OM_OPEN_ALWAYS, nullptr);
  MakeCurrent(space);
  BPlusTree* map = nullptr;
  BPlusTree* set = nullptr;
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    map = new BPlusTree(Types(*store, kInt64Code, kInt64Code));
    RegisterGcObject(map->AsIObject());
    for (int64 k = 0; k < kMapEntries; ++k) {
      const int64 entry[2] = {k * 3, -k};
      map->Insert(entry);
    }
    space->AddRoot("map", map->AsIPersistable());
    set = new BPlusTree(Types(*store, kStringCode, nullptr));
    RegisterGcObject(set->AsIObject());
    for (int32 k = 0; k < kSetEntries; ++k) {
      const xstring key = Text(k);
      set->Insert(&key);
    }
    space->AddRoot("set", set->AsIPersistable());
    auto* dropped = new BPlusTree(Types(*store, kInt64Code, kInt64Code));
    RegisterGcObject(dropped->AsIObject());
    for (int64 k = 0; k < 300; ++k) {
      const int64 entry[2] = {k, k};
      dropped->Insert(entry);
    }
    space->AddRoot("dropped", dropped->AsIPersistable());
  }
  space->WriteDirtyObjectsToLss(false);
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    const ptr<IPersistable> dropped = space->GetRoot("dropped");
    space->RemoveRoot("dropped");
    space->AsyncPermanentlyDeleteSubTree(dropped);
    t.oids[kMapTree] = GetOid(map->AsIPersistable());
    t.oids[kMapInternal] = map->GetRoot().GetOid();
    t.oids[kMapLeaf] = map->GetFirstLeaf().GetOid();
    t.oids[kSetLeaf] = set->GetLastLeaf().GetOid();
    t.oids[kRoots] = space->GetRoots().rootsOid;
    t.oids[kDeletionState] = space->GetRoots().deletionStateOid;
  }
  space->WriteDirtyObjectsToLss(false);
  t.oids[kRootMetadata] = kRootMetadataOid;
  t.oids[kRegistry] = kPSpaceRegistryOid;
  for (int k = 0; k < kKinds; ++k) t.bytes[k] = ElementBytes(*store->GetLss(), t.oids[k]);
  space->Close();
  MakeCurrent(nullptr);
  store->Close();
  return t;
}

// The element's new bytes: edits of 4 bytes (what, where in two bytes, a
// value) or, with bit 0 of the second byte, the rest of the input itself.
std::vector<octet> Damaged(const std::vector<octet>& bytes, const uint8_t* data, size_t size) {
  if ((data[0] & 1) != 0) return std::vector<octet>(data + 1, data + size);
  std::vector<octet> out = bytes;
  for (size_t at = 1; at + 4 <= size; at += 4) {
    const uint8_t what = data[at];
    const size_t where = data[at + 1] | static_cast<size_t>(data[at + 2]) << 8;
    const octet value = data[at + 3];
    if (out.empty()) {
      out.push_back(value);
      continue;
    }
    const size_t i = where % out.size();
    switch (what % 4) {
      case 0: out[i] ^= value; break;
      case 1: out[i] = value; break;
      case 2: out.insert(out.begin() + static_cast<std::ptrdiff_t>(i), value); break;
      default: out.resize(i); break;
    }
  }
  return out;
}

// One step of the exercise, which damaged data may refuse (an IException);
// what the step gives comes back as the result, nothing when refused.
template <class F>
auto Step(F&& f) {
  return Guarded<IException>(std::forward<F>(f));
}

// A type as a caller declares it: its operations and its description.
struct Declared {
  const TypeOps* ops;
  ReflectionByteCodeValue description;
  explicit Declared(const octet* code)
      : ops(GetTypeOpsFromByteCode(ReflectionByteCode(code, nullptr))),
        description(ReflectionByteCode(code, nullptr)) {}
};

// Walks and changes a tree held by a root, if the root is a tree. The
// lookups and changes pass numbers (texts for the set), as a field does,
// once the tree's types are found to be those.
void Exercise(PSpace& space, const char* root, bool isSet) {
  static const Declared number(kInt64Code), text(kStringCode);
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  const ptr<IPersistable> object = Step([&] { return space.GetRoot(root); }).value_or(ptr<IPersistable>());
  if (!object || object.GetReflectedClass() != &BPlusTree::Record()) return;
  auto& tree = *static_cast<BPlusTree*>(object.Object);
  Step([&] {
    int32 steps = 0;
    for (BPlusTreeIterator i = tree.begin(), end = tree.end(); !(i == end) && steps < kMaxSteps; ++i) ++steps;
  });
  const Declared& keyType = isSet ? text : number;
  const Declared* valueType = isSet ? nullptr : &number;
  if (!Step([&] {
        tree.CheckDeclaredTypes(keyType.ops, valueType != nullptr ? valueType->ops : nullptr, &keyType.description,
                                valueType != nullptr ? &valueType->description : nullptr);
      }))
    return;
  for (int64 k = 0; k < 40; ++k) {
    if (isSet) {
      const xstring key = Text(k * 5);
      Step([&] { tree.FindValue(&key); });
      Step([&] { k % 2 == 0 ? (void)tree.Erase(&key) : (void)tree.Insert(&key); });
    } else {
      const int64 entry[2] = {k * 51, k};
      Step([&] { tree.FindValue(entry); });
      Step([&] { k % 2 == 0 ? (void)tree.Erase(entry) : (void)tree.Insert(entry); });
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = (RegisterOvPersistStoreModule(), true);
  (void)registered;
  static const Template made = Make();
  if (size < 2 || size > 4096) return 0;
  const int kind = data[0] % kKinds;
  const std::vector<octet> bytes = Damaged(made.bytes[kind], data + 1, size - 1);
  static std::vector<octet> image;  // kept from one input to the next
  image = made.image;
  ManualClock clock;
  const OID oid = made.oids[kind];
  const auto put = [&](ILogStructuredStore& lss) {
    ILssTransaction* txn = lss.OpenTransaction();
    ICloseableOutputStream* out = txn->WriteSerialElement(oid.low, oid.high);
    out->WriteStream(bytes.data(), static_cast<ssize32>(bytes.size()));
    out->Close();
    txn->Close();
  };
  // The store reads its own two elements when it opens: they are damaged
  // before, through the store file alone; the others once it is open,
  // before the space opens or any of its objects is read.
  const bool storeElement = kind == kRootMetadata || kind == kRegistry;
  if (storeElement) {
    LssEnvironment e;
    e.makeRAS = [](const char*, EOpenMode, const LssSettings&) { return std::make_unique<fuzz::ImageRAS>(image); };
    e.clock = &clock;
    bool created = false;
    ILogStructuredStore* lss = OpenLSS("fuzz.lss", nullptr, created, OM_OPEN_EXISTING, Settings().lssSettings, e);
    put(*lss);
    lss->Close();
  }
  PersistStore* store = nullptr;
  try {
    store = Open(image, clock, OM_OPEN_EXISTING);
  } catch (const IException&) {
    return 0;
  }
  if (!storeElement) put(*store->GetLss());
  PSpace* space = Step([&] { return OpenPSpace(store, "P", OM_OPEN_EXISTING, nullptr); }).value_or(nullptr);
  if (space != nullptr) {
    MakeCurrent(space);
    Exercise(*space, "map", false);
    Exercise(*space, "set", true);
    Step([&] { space->WriteDirtyObjectsToLss(false); });
    for (int i = 0; i < 8; ++i) {
      if (!Step([&] { return store->GetWriter().RunDeletionStep(); }).value_or(false)) break;
    }
    Step([&] { space->WriteDirtyObjectsToLss(true); });
    Step([&] { space->Close(); });
    MakeCurrent(nullptr);
  }
  Step([&] { store->Close(); });
  return 0;
}
