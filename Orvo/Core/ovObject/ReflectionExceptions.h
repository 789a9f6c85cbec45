// Exceptions of reflection: unknown class names and objects that lack an
// interface asked of them.
#pragma once

#include "ovUtils/Exceptions.h"
#include "ovUtils/xstring.h"

namespace orvo {

struct ReflectedClass;
struct ReflectedInterface;

// "Reflected Class not found : " and the name looked up.
class ReflectedClassNotFoundException : public IException {
 public:
  explicit ReflectedClassNotFoundException(xstring name) : name_(static_cast<xstring&&>(name)) {}
  void Write(TextWriter& w) const override;
  const xstring& GetName() const { return name_; }

 private:
  xstring name_;
};

// "Type mismatch during deserialisation : class " C " doesn't support
// interface " I.
class TypeMismatchException : public IException {
 public:
  TypeMismatchException(const ReflectedClass* c, const ReflectedInterface* i) : class_(c), interface_(i) {}
  void Write(TextWriter& w) const override;
  const ReflectedClass* GetReflectedClass() const { return class_; }
  const ReflectedInterface* GetReflectedInterface() const { return interface_; }

 private:
  const ReflectedClass* class_;
  const ReflectedInterface* interface_;
};

}  // namespace orvo
