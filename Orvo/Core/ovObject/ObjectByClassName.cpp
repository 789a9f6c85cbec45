/*
 * Writes an object as its class name followed by its value, and reads it back by looking the name
 * up in reflection and creating an object of that class. An empty name stands for null in both
 * directions.
 */
#include "ovObject/ObjectByClassName.h"

#include "ovObject/Reflection.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovUtils/Archive.h"
#include "ovUtils/Exceptions.h"

namespace orvo {

void SerialiseObjectByClassName(Archive& a, ptr<IObject> object) {
  if (object.IsNull()) {
    SerialiseXString(a, xstring());
    return;
  }
  const ReflectedClass* c = object.GetReflectedClass();
  // Checked before the name is written, so a refused object leaves no half record in the archive.
  if (!c || !c->Ops.SerialiseN) {
    throw ProgrammingErrorException("SerialiseObjectByClassName : the object's class has no serialiser");
  }
  SerialiseXString(a, xstring(c->Name));
  c->Ops.SerialiseN(a, object.Object, c->Size, 1);
}

InputArchive DeserialiseObjectByClassName(InputArchive in, AnyInterface& object) {
  // Cleared first and assigned only after the value is read completely, so the caller is left with
  // null when anything below throws.
  object = {};
  xstring name;
  in = ReadXStringFromMemory(in, name);
  if (name.Length() == 0) return in;
  const ReflectedClass& c = FindReflectedClass(name);
  if (!c.IsModel() || !c.CreateFn || !c.Ops.DeserialiseN) {
    xstring text("Class can't be deserialised by name : ");
    text.Append(name);
    throw DeserialisationException(static_cast<xstring&&>(text));
  }
  AnyInterface made = c.CreateFn();
  if (made.IsNull()) throw DeserialisationException("Out of memory creating an object by class name");
  try {
    in = c.Ops.DeserialiseN(in, made.Object, c.Size, 1);
  } catch (...) {
    AsIObject(made).Destroy();
    throw;
  }
  object = made;
  return in;
}

}  // namespace orvo
