// The recorded assignment of a 32-byte value field (a box, a line), the
// companion of the 8- and 16-byte forms of FieldNotification.h: reported to
// the operation hook with the owner and the path, the field's readers
// invalidated, then the 32 bytes copied.
#pragma once

#include "ovObject/FieldNotification.h"

namespace orvo {

inline void Assign32ByteFieldByPath(const Path& path, void* field, const void* value, ptr<IObject> owner) {
  AssignModelFieldBytes(path, field, value, 32, owner);
}

}  // namespace orvo
