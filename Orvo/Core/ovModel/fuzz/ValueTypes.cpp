// Fuzz target over the readers of every stored type of ovGeom and ovModel,
// value types and persistable objects alike (image values, blobs, image
// objects, settings and version records), as peers' deltas and store files
// reach them. The first byte picks the type; the rest is read as one value.
// Every input must either be refused with one of the framework's exceptions
// or give a value that prints (where the type has a printed form), and whose
// written form reads back to a value written the same, byte for byte
// (floats may be NaN, so bytes are compared, not values).
// Colours read are also converted, components out of range included.

#include <cstdlib>
#include <string_view>
#include <vector>

#include "ovGeom/OvGeomModule.h"
#include "ovModel/Colour.h"
#include "ovModel/OvModelModule.h"
#include "ovObject/Module.h"
#include "ovObject/Reflection.h"
#include "ovObject/TypeOps.h"
#include "ovUtils/Archive.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/PagedBuffer.h"
#include "ovUtils/TextWriter.h"

using namespace orvo;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::vector<const ReflectedClass*> StoredTypes() {
  RegisterOvModelModule();
  std::vector<const ReflectedClass*> types;
  for (XTarget* module : {&GetOvGeomModule(), &GetOvModelModule()})
    for (const ReflectedClass* c : module->GetClassRegistry())
      if (c->Ops.DeserialiseN != nullptr) types.push_back(c);
  return types;
}

// One value of a reflected type, constructed and destroyed by its table.
class Value {
 public:
  explicit Value(const TypeOps& ops) : ops_(ops) {
    Check(ops.size > 0 && ops.size <= static_cast<int32>(sizeof(bytes_)));
    ops_.ConstructN(bytes_, ops_.size, 1);
  }
  ~Value() { ops_.DestructN(bytes_, ops_.size, 1); }
  void* get() { return bytes_; }

 private:
  const TypeOps& ops_;
  alignas(16) unsigned char bytes_[1024];
};

std::vector<octet> Written(const TypeOps& ops, const void* v) {
  PagedBuffer buffer;
  PagedBufferToOutputStreamAdapter sink(&buffer);
  {
    Archive ar(&sink);
    ops.SerialiseN(ar, v, ops.size, 1);
  }
  std::vector<octet> bytes(static_cast<size_t>(buffer.GetSize()));
  buffer.CopyTo(bytes.data());
  return bytes;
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
  Value v(ops);
  InputArchive next;
  try {
    next = ops.DeserialiseN(in, v.get(), ops.size, 1);
  } catch (const IException&) {
    return 0;
  }
  Check(next.GetCursor() >= in.GetCursor() && next.GetEnd() == in.GetEnd());

  StringTextWriter w;
  if (ops.Print) ops.Print(w, v.get());
  Convert(type, v.get());

  const std::vector<octet> first = Written(ops, v.get());
  Value again(ops);
  Check(ops.DeserialiseN(InputArchive(first.data(), first.size()), again.get(), ops.size, 1).AtEnd());
  Check(Written(ops, again.get()) == first);
  return 0;
}
