// Making the objects of generated model classes.
#pragma once

#include <new>

#include "ovObject/ObjectSpace.h"

namespace orvo {

// A new object of a generated model class with its defaults, registered
// with the thread's object space.
template <class X>
X* NewRegistered() {
  auto* x = static_cast<X*>(X::Create().Object);
  if (x == nullptr) throw std::bad_alloc();
  RegisterGcObject(x->AsIObject());
  return x;
}

}  // namespace orvo
