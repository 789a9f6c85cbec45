// Helpers for the tests of generated and reflected value types: their
// bytes, their text, and the same through the type-operation tables of their
// records; the texts of exceptions; objects of generated classes.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "ovObject/IObject.h"
#include "ovObject/IObjectVisitor.h"
#include "ovObject/TypeOps.h"
#include "ovUtils/Archive.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/PagedBuffer.h"
#include "ovUtils/TextWriter.h"
#include "ovUtils/testing/Strings.h"
#include "ovUtils/xvector.h"

namespace orvo::test {

using Bytes = std::vector<octet>;

// What write(Archive&) writes.
template <class Write>
Bytes Written(const Write& write) {
  PagedBuffer buffer;
  PagedBufferToOutputStreamAdapter sink(&buffer);
  {
    Archive ar(&sink);
    write(ar);
    ar.Flush();
  }
  Bytes out(static_cast<size_t>(buffer.GetSize()));
  buffer.CopyTo(out.data());
  return out;
}

// What write(TextWriter&) writes.
template <class Write>
std::string Text(const Write& write) {
  StringTextWriter w;
  write(w);
  const xstring s = w.ToXString();
  return std::string(s.Data(), static_cast<size_t>(s.Length()));
}

template <class T>
Bytes Serialised(const T& v) {
  return Written([&](Archive& ar) { SerialiseValue(ar, v); });
}

// Reads a value from bytes that must hold exactly one.
template <class T>
T ReadBack(const Bytes& bytes) {
  T v{};
  const InputArchive rest = DeserialiseValue(InputArchive(bytes.data(), bytes.size()), v);
  EXPECT_TRUE(rest.AtEnd());
  return v;
}

template <class T>
std::string Printed(const T& v) {
  return Text([&](TextWriter& w) { Print(w, v); });
}

inline std::string PrintedByOps(const TypeOps& ops, const void* v) {
  return Text([&](TextWriter& w) { ops.Print(w, v); });
}

inline Bytes SerialisedByOps(const TypeOps& ops, const void* v) {
  return Written([&](Archive& ar) { ops.SerialiseN(ar, v, ops.size, 1); });
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

template <class T>
xvector<T> Vec(std::initializer_list<T> items) {
  xvector<T> v;
  for (const T& i : items) v.PushBack(i);
  return v;
}

// Collects the objects a visitor is shown.
struct CollectingVisitor : IObjectVisitor {
  std::vector<void*> seen;
  void Visit(void* object, const void*) override { seen.push_back(object); }
  void VisitEvictable(AnyInterface& r) override { seen.push_back(r.Object); }
};

// The text of the IException of type E (or one derived from it) that f
// raises, or what happened instead. One handler serves every E, IException
// itself included.
template <class E, class F>
std::string ExceptionTextOf(F&& f) {
  try {
    f();
  } catch (const IException& e) {
    if (dynamic_cast<const E*>(&e) != nullptr) return Str(ExceptionText(e));
    return "other IException: " + Str(ExceptionText(e));
  }
  return "no exception";
}

// Bytes from hex text, "03 00 F0" or "03 00F0".
inline Bytes Hex(const char* text) {
  Bytes out;
  std::string digits;
  for (const char* p = text; *p; ++p)
    if (*p != ' ') digits += *p;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<octet>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return out;
}

// The stored form of an object of a generated persistent class: its version
// row, then its fields.
template <class X>
Bytes ObjectForm(const X& x) {
  return Written([&](Archive& ar) { x.Serialise(ar); });
}

// Reads bytes that must hold exactly one object of a generated persistent
// class into x.
template <class X>
void ReadObject(X& x, const Bytes& bytes) {
  EXPECT_TRUE(x.Deserialise(InputArchive(bytes.data(), bytes.size())).AtEnd());
}

// A new object of a generated class as its record's create function makes
// it (not registered with an object space); freed by the guard.
template <class X>
struct Made {
  X* object;
  Made() : object(static_cast<X*>(X::InitReflectedClass().CreateFn().Object)) {}
  ~Made() { object->AsIObject().Destroy(); }
  Made(const Made&) = delete;
  Made& operator=(const Made&) = delete;
  X* operator->() const { return object; }
  X& operator*() const { return *object; }
};

}  // namespace orvo::test
