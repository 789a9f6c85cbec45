// Helpers for tests that need reflected model classes and dependent nodes.
#pragma once

#include <functional>
#include <initializer_list>
#include <utility>

#include "ovObject/DGNode.h"
#include "ovObject/Reflection.h"
#include "ovObject/TypeByteCode.h"
#include "ovUtils/Path.h"

namespace orvo::test {

// A class record with model fields (and nothing else).
inline ReflectedClass MakeModelClass(ConstStringZ name, ssize32 size, const ReflectedModelField* fields, ssize32 n,
                                     uint32 flags, StringTable strings) {
  ReflectedClass c{};
  c.Flags = flags;
  c.Name = name;
  c.Size = size;
  c.ModelFields = fields;
  c.NumModelFields = n;
  c.Strings = strings;
  return c;
}

// A cached value computed by a function, counting recalculations.
class Cached : public DGDepNode {
 public:
  explicit Cached(std::function<void()> fn) : fn_(std::move(fn)) {}
  bool Recalculate() override {
    ++recalculations;
    fn_();
    return true;
  }
  int recalculations = 0;

 private:
  std::function<void()> fn_;
};

// The byte codes of the plain fields of test models.
inline constexpr octet kInt32Code[] = {FT_INT32};
inline constexpr octet kFloat64Code[] = {FT_FLOAT64};

inline Path P(std::initializer_list<uint32> steps) { return Path::MakeIndices(steps); }

}  // namespace orvo::test
