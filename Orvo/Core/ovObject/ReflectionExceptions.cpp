/*
 * Turns a failed class lookup or interface query into an exception that holds the name or
 * descriptor pointers, and composes its message from them only when Write is called.
 */
#include "ovObject/ReflectionExceptions.h"

#include "ovObject/IObject.h"
#include "ovObject/Reflection.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovUtils/TextWriter.h"

namespace orvo {

void ReflectedClassNotFoundException::Write(TextWriter& w) const {
  w.WriteCStr("Reflected Class not found : ");
  w.Write(name_.Data(), name_.Length());
}

void TypeMismatchException::Write(TextWriter& w) const {
  w.WriteCStr("Type mismatch during deserialisation : class ");
  // An object without a reflected class is named as such.
  w.WriteCStr(class_ ? class_->Name : "(unreflected)");
  w.WriteCStr(" doesn't support interface ");
  w.WriteCStr(interface_ ? interface_->Name : "(null)");
}

const ReflectedClass& FindReflectedClass(SubString name) {
  const ReflectedClass* c = ReflectedClassRegistry::Find(name);
  if (!c) throw ReflectedClassNotFoundException(name.ToXString());
  return *c;
}

AnyInterface CheckedQueryInterface(ptr<IObject> object, const ReflectedInterface& i) {
  // A null object is accepted and gives an empty answer, so the exception is raised only for a
  // real object that lacks the interface.
  if (object.IsNull()) return {};
  AnyInterface answer = object.QueryInterface(i);
  if (answer.IsNull()) throw TypeMismatchException(object.GetReflectedClass(), &i);
  return answer;
}

}  // namespace orvo
