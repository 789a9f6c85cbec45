// Fuzz target over the readers of every stored type of ovGeom and ovModel,
// value types and persistable objects alike (image values, blobs, image
// objects, image libraries, settings and version records), as peers' deltas
// and store files reach them. The first byte picks the type; the rest is read
// as one value. Every input must either be refused with one of the
// framework's exceptions or give a value that prints (where the type has a
// printed form), and whose written form reads back to a value written the
// same, byte for byte (floats may be NaN, so bytes are compared, not values).
// Colours read are also converted, components out of range included.
//
// The rest is also read as a run of keys into every map field of a new value
// of the type (image libraries), as field paths and deltas reach entries:
// each key is refused or inserted, and the map then holds the keys in
// strictly rising order, each written and read back by the key codec to the
// same key and found again by its written form.

#include <cstdlib>
#include <string_view>
#include <vector>

#include "ovGeom/OvGeomModule.h"
#include "ovModel/Colour.h"
#include "ovModel/OvModelModule.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/GenericContainers.h"
#include "ovObject/Module.h"
#include "ovObject/Reflection.h"
#include "ovObject/ThreadState.h"
#include "ovObject/TypeOps.h"
#include "ovObject/tests/ReflectedValue.h"
#include "ovPersistStore/MapField.h"
#include "ovPersistStore/Pref.h"
#include "ovUtils/Archive.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/PagedBuffer.h"
#include "ovUtils/TextWriter.h"

using namespace orvo;

namespace {

std::vector<const ReflectedClass*> StoredTypes() {
  RegisterOvModelModule();
  std::vector<const ReflectedClass*> types;
  for (XTarget* module : {&GetOvGeomModule(), &GetOvModelModule()})
    for (const ReflectedClass* c : module->GetClassRegistry())
      if (c->Ops.DeserialiseN != nullptr) types.push_back(c);
  return types;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

template <class F>
std::vector<octet> WrittenBy(F&& write) {
  PagedBuffer buffer;
  PagedBufferToOutputStreamAdapter sink(&buffer);
  {
    Archive ar(&sink);
    write(ar);
  }
  std::vector<octet> bytes(static_cast<size_t>(buffer.GetSize()));
  buffer.CopyTo(bytes.data());
  return bytes;
}

// Reads keys from `in` into the map field until the input ends or a key is
// refused, then walks the map.
void ReadKeys(void* field, const IXMap::Table* table, InputArchive in) {
  const ptr<IXMap> map(field, table);
  try {
    while (!in.AtEnd()) {
      void* payload = nullptr;
      const InputArchive next = map.DeserialiseAndInsert(in, payload);
      Check(payload != nullptr && next.GetCursor() > in.GetCursor() && next.GetEnd() == in.GetEnd());
      in = next;
    }
  } catch (const IException&) {
  }
  const TypeOps* keyOps = nullptr;
  const TypeOps* valueOps = nullptr;
  MapField::ResolveKeyValueTypeOps(*static_cast<PrefBase*>(field), keyOps, valueOps);
  const ptr<IKeyType> codec = map.GetKeyType();
  const ptr<IBiDirIterator> it = map.GetIterator();
  ssize32 count = 0;
  for (const void *key, *previous = nullptr; (key = it.GetElement()) != nullptr; previous = key, it.Next(), ++count) {
    Check(previous == nullptr || keyOps->Less(previous, key));
    const std::vector<octet> form = WrittenBy([&](Archive& ar) { codec.SerialiseVariable(ar, key); });
    const InputArchive whole(form.data(), form.size());
    Check(codec.SkipVariable(whole).AtEnd());
    test::ReflectedValue again(*keyOps);
    Check(codec.DeserialiseVariable(whole, again.get()).AtEnd());
    Check(keyOps->Equal(again.get(), key));
    void* payload = nullptr;
    Check(map.Search(whole, payload).AtEnd());
    Check(payload == static_cast<const octet*>(key) + map.GetPayloadOffset());
  }
  it.Close();
  Check(count == map.size());
}

// Reads the input as keys into each map field of a new value of the type.
void ReadMapKeys(const ReflectedClass& type, InputArchive in) {
  for (ssize32 i = 0; i < type.GetNumModelFields(); ++i) {
    const ReflectedModelField& field = type.GetModelField(i);
    if (field.MapTables == nullptr || field.MapTables[0] == nullptr) continue;
    test::ReflectedValue v(type.Ops);
    ReadKeys(static_cast<octet*>(v.get()) + field.Offset, static_cast<const IXMap::Table*>(field.MapTables[0]), in);
  }
}

void Convert(const ReflectedClass& type, const void* v) {
  const std::string_view name = type.GetName();
  if (name == "orvo::ColourRGBA") {
    const auto& c = *static_cast<const ColourRGBA*>(v);
    HSLAToRGBA(RGBAToHSLA(c));
    SetColourComponentOfRGBA(EColourComponent::S, c, c.A);
  } else if (name == "orvo::ColourHSLA") {
    const auto& c = *static_cast<const ColourHSLA*>(v);
    RGBAToHSLA(HSLAToRGBA(c));
    SetColourComponentOfHSLA(EColourComponent::B, c, c.A);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<const ReflectedClass*> types = StoredTypes();
  if (size == 0 || size > (1u << 16)) return 0;
  const ReflectedClass& type = *types[data[0] % types.size()];
  const TypeOps& ops = type.Ops;
  const InputArchive in(data + 1, size - 1);
  // Map fields make trees of objects of the thread's object space: a space of
  // its own for each input frees them with it.
  CSpace space;
  SetThreadCSpace(&space);
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    test::ReadsBackWhatItWrites(ops, in, [&](const void* v) {
      StringTextWriter w;
      if (ops.Print) ops.Print(w, v);
      Convert(type, v);
    });
    ReadMapKeys(type, in);
  }
  SetThreadCSpace(nullptr);
  return 0;
}
