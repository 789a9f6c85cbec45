// Making the objects of generated model classes.
#pragma once

#include "ovObject/ObjectSpace.h"

namespace orvo {

// A new object of a generated model class with its defaults, registered
// with the thread's object space (CreateRegisteredObject).
template <class X>
X* NewRegistered() {
  return CreateRegisteredObject<X>();
}

}  // namespace orvo
