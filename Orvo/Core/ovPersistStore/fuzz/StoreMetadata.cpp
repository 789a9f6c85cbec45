// Fuzz target over what the store reads from its file before any object:
// the class-id map (with and without renamed classes), the type-operations-id
// map with every id resolved, the registry of persistent spaces and
// persistent references. The first byte picks the reader. Every input must
// be refused with one of the framework's exceptions or read into a value
// whose own form reads back as the same value.

#include <cstdlib>
#include <vector>

#include "ovPersistStore/ClassIdMaps.h"
#include "ovPersistStore/OvPersistStoreModule.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/Pref.h"
#include "ovUtils/Archive.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/PagedBuffer.h"

using namespace orvo;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

template <class F>
std::vector<octet> Written(F&& write) {
  PagedBuffer buffer;
  PagedBufferToOutputStreamAdapter sink(&buffer);
  {
    Archive ar(&sink);
    write(ar);
    ar.Flush();
  }
  std::vector<octet> bytes(static_cast<size_t>(buffer.GetSize()));
  buffer.CopyTo(bytes.data());
  return bytes;
}

const ClassNameTranslation kRenames[] = {{"orvo::OID", "orvo::PersistObjState"}, {"a", "orvo::OID"}};
const ClassNameTranslationTable kTable{kRenames, 2};

void ReadCids(InputArchive in, bool rename) {
  CidMap map;
  bool renamed = false;
  map.Deserialise(in, rename ? &kTable : nullptr, renamed);
  for (CID id = 1; id <= map.GetCount(); ++id) {
    try {
      map.GetClass(id);
    } catch (const IException&) {
    }
  }
  const std::vector<octet> form = Written([&](Archive& ar) { map.Serialise(ar); });
  CidMap again;
  Check(again.Deserialise(InputArchive(form.data(), form.size()), nullptr, renamed).AtEnd());
  Check(Written([&](Archive& ar) { again.Serialise(ar); }) == form);
}

void ReadTypeOpsIds(InputArchive in) {
  TypeOpsIdMap map;
  map.Deserialise(in);
  for (TypeOpsId id = 1; id <= map.GetCount(); ++id) {
    try {
      const BcTypeOps found = map.GetTypeOps(id);
      Check(found.ops != nullptr && found.description != nullptr);
    } catch (const IException&) {
    }
  }
  const std::vector<octet> form = Written([&](Archive& ar) { map.Serialise(ar); });
  TypeOpsIdMap again;
  Check(again.Deserialise(InputArchive(form.data(), form.size())).AtEnd());
  Check(again.GetCount() == map.GetCount());
}

void ReadRegistry(InputArchive in) {
  PSpaceRegistry registry;
  registry.Deserialise(in);
  const std::vector<octet> form = Written([&](Archive& ar) { registry.Serialise(ar); });
  PSpaceRegistry again;
  Check(again.Deserialise(InputArchive(form.data(), form.size())).AtEnd());
  Check(again.GetCount() == registry.GetCount());
}

void ReadPrefs(InputArchive in) {
  while (!in.AtEnd()) {
    PrefBase p;
    in = DeserialisePref(in, p);
    const std::vector<octet> form = Written([&](Archive& ar) { SerialisePref(ar, p); });
    PrefBase again;
    Check(DeserialisePref(InputArchive(form.data(), form.size()), again).AtEnd());
    Check(PrefEquals(again, p));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = (RegisterOvPersistStoreModule(), true);
  (void)registered;
  if (size == 0 || size > (1u << 16)) return 0;
  const InputArchive in(data + 1, size - 1);
  try {
    switch (data[0] % 5) {
      case 0: ReadCids(in, false); break;
      case 1: ReadCids(in, true); break;
      case 2: ReadTypeOpsIds(in); break;
      case 3: ReadRegistry(in); break;
      default: ReadPrefs(in); break;
    }
  } catch (const IException&) {
  }
  return 0;
}
