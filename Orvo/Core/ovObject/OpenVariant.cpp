/*
 * Codes an object held behind an interface as its class name and value, and prints it through its
 * class's printer. On reading, the name picks the class, which has to pass the checks, including
 * that it lists the wanted interface, before an object is made. A name of length zero stands for
 * null.
 */
#include "ovObject/OpenVariant.h"

#include <cstring>

#include "ovObject/Reflection.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/TextWriter.h"
#include "ovUtils/xstring.h"

namespace orvo {

namespace {

// Only names the class itself lists are compared; the bases of a listed interface are not followed
// here.
bool Implements(const ReflectedClass& c, ConstStringZ interfaceName) {
  for (ssize32 i = 0; i < c.GetNumInterfaces(); ++i)
    if (std::strcmp(c.GetInterfaceName(i), interfaceName) == 0) return true;
  return false;
}

}  // namespace

void SerialiseOpenVariant(Archive& ar, const AnyInterface& value) {
  if (!value.Object) {
    ar.WriteCompactUInt32(0);
    return;
  }
  const ReflectedClass* c = AsIObject(value).GetReflectedClass();
  if (c == nullptr || c->Ops.SerialiseN == nullptr)
    throw ProgrammingErrorException("An object without a reflected binary form cannot be coded");
  const std::size_t n = std::strlen(c->GetName());
  ar.WriteCompactUInt32(static_cast<uint32>(n));
  ar.WriteBuffer(c->GetName(), n);
  c->Ops.SerialiseN(ar, value.Object, c->Size, 1);
}

InputArchive DeserialiseOpenVariant(InputArchive in, AnyInterface& value, ConstStringZ interfaceName) {
  xstring name;
  in = ReadXStringFromMemory(in, name);
  if (name.Length() == 0) {
    value = AnyInterface{};
    return in;
  }
  const ReflectedClass* c = ReflectedClassRegistry::Find(SubString(name.Data(), name.Data() + name.Length()));
  // The null test has to come first, as the others use c. A null interfaceName refuses every
  // class, although a null value has already been accepted above.
  if (c == nullptr || !c->IsModel() || !c->CanCreate() || c->Ops.DeserialiseN == nullptr ||
      interfaceName == nullptr || !Implements(*c, interfaceName))
    ThrowDeserialisationException("An open variant names a class that cannot take its place");
  // A new object of the class: should reading it fail, its collector frees
  // it.
  const AnyInterface created = c->Create();
  if (!created.Object) ThrowDeserialisationException("An open variant's class made no object");
  in = c->Ops.DeserialiseN(in, created.Object, c->Size, 1);
  // Assigned only once the whole value is read, so after a failure the caller's variable still
  // holds what it held before.
  value = created;
  return in;
}

void PrintOpenVariant(TextWriter& w, const AnyInterface& value) {
  if (!value) {
    w.WriteCStr("nul");
    return;
  }
  const ReflectedClass* c = AsIObject(value).GetReflectedClass();
  // An object without a reflected class or a printer writes nothing, unlike a null value, which
  // prints "nul".
  if (c && c->Ops.Print) c->Ops.Print(w, value.Object);
}

}  // namespace orvo
