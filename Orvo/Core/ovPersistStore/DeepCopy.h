// Copying a graph of persistable objects.
#pragma once

#include "ovObject/IObject.h"
#include "ovPersistStore/Persistable.h"

namespace orvo {

// A copy of the object and of every object it reaches through its
// persistent references, each of its own class, copy-constructed and
// registered with the thread's object space; the copies refer to one
// another through transient references and have no OIDs, so the copy
// becomes persistent once a persistent object refers to it. An object
// reached twice is copied once. References are bound synchronously in the
// thread's persistent space (a dangling one raises
// DerefDanglingOidException). Null when a class of the graph has no copy
// operation.
ptr<IPersistable> SynchronousDeepCopyPersistableObject(ptr<IPersistable> po);

}  // namespace orvo
