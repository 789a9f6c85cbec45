// The interface-adapter registry: how an object is asked for an interface
// that its class does not implement itself (the application's activity and
// decorator interfaces of model objects, for example).
#pragma once

#include <functional>

#include "ovObject/IObject.h"

namespace orvo {

// Turns an object of the adapter's class into the adapted interface.
using InterfaceAdapter = std::function<AnyInterface(void* object)>;

// Registers the adapter for (class, interface). A second adapter for the same
// pair is discarded and the call answers false.
bool RegisterInterfaceAdapter(const ReflectedClass* c, const ReflectedInterface* i, InterfaceAdapter adapter);

// The adapted interface of the object, or a null pair when no adapter is
// registered for (class, interface). The adapter runs outside the registry's
// mutex, so it may itself query adapters.
AnyInterface QueryInterfaceViaAdapter(const ReflectedClass* c, const ReflectedInterface* i, void* object);

}  // namespace orvo
