// Fuzz target over the readers of every stored type of ovGeom and ovModel,
// value types and persistable objects alike (image values, blobs, image
// objects, settings and version records), as peers' deltas and store files
// reach them. The first byte picks the type; the rest is read as one value.
// Every input must either be refused with one of the framework's exceptions
// or give a value that prints (where the type has a printed form), and whose
// written form reads back to a value written the same, byte for byte
// (floats may be NaN, so bytes are compared, not values).
// Colours read are also converted, components out of range included.

#include <string_view>
#include <vector>

#include "ovGeom/OvGeomModule.h"
#include "ovModel/Colour.h"
#include "ovModel/OvModelModule.h"
#include "ovObject/Module.h"
#include "ovObject/Reflection.h"
#include "ovObject/TypeOps.h"
#include "ovObject/tests/ReflectedValue.h"
#include "ovUtils/Archive.h"
#include "ovUtils/Exceptions.h"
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

  test::ReadsBackWhatItWrites(ops, InputArchive(data + 1, size - 1), [&](const void* v) {
    StringTextWriter w;
    if (ops.Print) ops.Print(w, v);
    Convert(type, v);
  });
  return 0;
}
