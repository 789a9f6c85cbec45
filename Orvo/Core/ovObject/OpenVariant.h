// Open variants: an object of any reflected class, held through one of its
// interfaces, whose value travels with the holder. Their binary form is the
// length and bytes of the object's class name, then the object by its
// class's binary form; compact 0 alone for no object.
#pragma once

#include "ovObject/IObject.h"
#include "ovUtils/Archive.h"

namespace orvo {

class TextWriter;

// An object whose class has no reflected binary form raises
// ProgrammingErrorException.
void SerialiseOpenVariant(Archive& ar, const AnyInterface& value);
// Reads an open variant into value. The class named must be a registered
// model class that can be created, has a binary form and lists the
// interface among those it implements; any other raises
// DeserialisationException. The object held before is left to its space's
// collector (something else may hold it).
InputArchive DeserialiseOpenVariant(InputArchive in, AnyInterface& value, ConstStringZ interfaceName);
// "nul" for no object, else the object by its class's printer.
void PrintOpenVariant(TextWriter& w, const AnyInterface& value);

}  // namespace orvo
