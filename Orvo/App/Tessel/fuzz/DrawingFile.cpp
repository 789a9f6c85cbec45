// Fuzz target over the drawing clipboard file's payload reader, as another
// program's file reaches it: every input must either be refused with one of
// the framework's exceptions, leaving the canvas as it was, or be applied
// whole, its elements all paths.

#include <cstdlib>

#include "Tessel/NewObject.h"
#include "Tessel/TesselModule.h"
#include "Tessel/drawing/DrawingFile.h"
#include "Tessel/drawing/DrawingGeometry.h"
#include "ovObject/CSpace.h"
#include "ovObject/Module.h"
#include "ovObject/ThreadState.h"
#include "ovPersistStore/Pref.h"
#include "ovTessel/gen/MDrawingCanvas.h"
#include "ovUtils/Exceptions.h"

using namespace orvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    RegisterTesselModule();
    return true;
  }();
  (void)registered;
  if (size > (1u << 16)) return 0;
  SetThreadVersionRow({});
  CSpace space;
  CSpaceSwitch current(&space);
  auto* canvas = NewRegistered<MDrawingCanvas>();
  try {
    ApplyDrawingPayload(*canvas, data, size);
  } catch (const IException&) {
    if (canvas->GetElements().Count() != 0 || !canvas->GetIsMutable()) std::abort();
    return 0;
  }
  for (const pref<IPersistable>& ref : canvas->GetElements())
    if (AsPath(ElementOf(ref)) == nullptr) std::abort();
  return 0;
}
