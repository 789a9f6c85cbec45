// What every generated header needs: the scalar names, the containers that
// generated structs hold, and declarations of the types that the prototypes
// of generated functions mention. Kept light: generated headers are included
// widely.
#pragma once

#include <type_traits>

#include "ovUtils/BasicTypes.h"
#include "ovUtils/xstring.h"
#include "ovUtils/xvector.h"

namespace orvo {

class TextWriter;
class Archive;
class InputArchive;
class XTarget;
struct ReflectedClass;
struct ReflectedEnum;
struct ReflectedTypedef;

}  // namespace orvo
