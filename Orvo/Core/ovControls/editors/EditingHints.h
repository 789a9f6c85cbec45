// Editing hints: the metadata items that the declarations of reflected types
// place in front of a type code (range(0,100), slider(false), hex ...), read
// into the MetaDataParams record that travels through the editors.
#pragma once

#include "ovObject/Reflection.h"

namespace orvo {

struct MetaDataParams;
class ReflectionByteCode;

// Applies the hints standing at the head of the cursor to params in place, in
// the order met; fields without a hint keep their value. Reads the lists at
// the head (several in a row are all read) and follows a typedef reference
// that stands right after them into the typedef's own code, whose hints then
// apply after the field's own. Stops at the first code that is neither a list
// nor a typedef reference (a type code, a qualifier, a bare item); hints
// behind a qualifier or inside template arguments are not read. A typedef
// that is not registered stops the parse there. Unknown keywords (such as
// "hidden", which the GUI policy reads) and items that are not functors are
// skipped whole. The caller's cursor does not move.
//
// The cursor is trusted to stand on a well-formed code, as the generator
// writes it; a ring of typedefs raises ProgrammingErrorException.
void ParseMetaDataParams(MetaDataParams& params, ReflectionByteCode cursor);

// The same over code bytes that end at `end` (the cursor's own bytes; a
// typedef's code that it refers to is the generator's): an item that runs
// past the end or a negative name index raises DeserialisationException,
// and the hints applied before it stay applied.
void ParseMetaDataParams(MetaDataParams& params, ReflectionByteCode cursor, ByteCodePtr end);

}  // namespace orvo
