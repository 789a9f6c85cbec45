// Fuzz target over the readers of every class of the application's model
// module, as store files and peers reach them. The first byte picks the
// class; a value struct, which has no row of its own, reads under the row
// the second byte picks (one of the module's four, or none); a persistent
// object reads its row from its record. Every input must either be refused
// with one of the framework's exceptions or give a value that prints and
// whose written form (the newest) reads back to a value written the same,
// byte for byte (floats may be NaN, so bytes are compared, not values).

#include <cstdlib>
#include <vector>

#include "ovObject/CSpace.h"
#include "ovObject/Module.h"
#include "ovObject/Reflection.h"
#include "ovObject/ThreadState.h"
#include "ovObject/TypeOps.h"
#include "ovObject/tests/ReflectedValue.h"
#include "ovTessel/OvTesselModule.h"
#include "ovUtils/Archive.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/TextWriter.h"

using namespace orvo;

namespace {

std::vector<const ReflectedClass*> StoredClasses() {
  RegisterOvTesselModule();
  std::vector<const ReflectedClass*> classes;
  for (const ReflectedClass* c : GetOvTesselModule().GetClassRegistry())
    if (c->Ops.DeserialiseN != nullptr) classes.push_back(c);
  if (classes.empty()) std::abort();
  return classes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<const ReflectedClass*> classes = StoredClasses();
  if (size < 2 || size > (1u << 16)) return 0;
  const ReflectedClass& type = *classes[data[0] % classes.size()];
  const TypeOps& ops = type.Ops;
  const bool valueStruct = type.CreateFn == nullptr;

  // Whatever the last input left selected, each starts from no row.
  SetThreadVersionRow({});
  const uint8_t row = data[1] % 5;
  if (valueStruct && row < 4) SelectThreadVersionRow(GetOvTesselModule(), row);

  // New maps make their trees in the thread's object space; this input's
  // go with it.
  CSpace space;
  CSpaceSwitch current(&space);
  test::ReadsBackWhatItWrites(ops, InputArchive(data + 2, size - 2), [&](const void* v) {
    // Types without a printed form have no print entry; a map whose stored
    // tree is not in any store here refuses to print.
    if (ops.Print == nullptr) return;
    StringTextWriter w;
    try {
      ops.Print(w, v);
    } catch (const IException&) {
    }
  });
  return 0;
}
