// Objects written together with their class name, so that a reader can make
// an object of the right class.
#pragma once

#include "ovObject/IObject.h"

namespace orvo {

class Archive;
class InputArchive;

// A null object as an empty string; otherwise the object's reflected class
// name (compact length and bytes), then its value through its class's
// SerialiseN. An object whose class cannot be serialised raises
// ProgrammingErrorException.
void SerialiseObjectByClassName(Archive& a, ptr<IObject> object);

// Reads what SerialiseObjectByClassName wrote into object (a null pair for
// an empty name). The name comes from a file or a peer: only model classes
// with a create function and a deserialiser are made (an unknown name raises
// ReflectedClassNotFoundException, any other class
// DeserialisationException). The new object is registered with no space;
// when reading its value fails it is destroyed and the failure raised again.
InputArchive DeserialiseObjectByClassName(InputArchive in, AnyInterface& object);

}  // namespace orvo
