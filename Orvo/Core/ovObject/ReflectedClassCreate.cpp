/*
 * Runs the class's create function and registers a non-null result with the collector.
 */
#include "ovObject/ObjectSpace.h"
#include "ovObject/Reflection.h"

namespace orvo {

AnyInterface ReflectedClass::Create() const {
  if (!CreateFn) return {};
  AnyInterface object = CreateFn();
  if (!object.IsNull()) RegisterGcObject(AsIObject(object));
  return object;
}

}  // namespace orvo
