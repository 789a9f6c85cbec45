// Cost of the reflection paths that generic code takes per value: finding a
// descriptor by name, walking a type byte code, and building and ordering the
// byte-code values that key the type-operations registry.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ovObject/ReflectionByteCode.h"
#include "ovObject/ReflectionByteCodeValue.h"
#include "ovObject/ReflectionRegistry.h"

using namespace orvo;

namespace {

// 1000 classes with names of a realistic shape.
const std::vector<std::string>& ClassNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (int i = 0; i < 1000; ++i) v.push_back("benchns::MModelType" + std::to_string(i));
    return v;
  }();
  return names;
}

void RegisterClasses() {
  static bool done = [] {
    static std::vector<ReflectedClass> records(ClassNames().size());
    for (size_t i = 0; i < records.size(); ++i) {
      records[i].Name = ClassNames()[i].c_str();
      records[i].Size = 16;
      RegisterReflectedClassGlobally(&records[i], nullptr);
    }
    return true;
  }();
  (void)done;
}

void BM_FindReflectedClass(benchmark::State& state) {
  RegisterClasses();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReflectedClassRegistry::Find(ClassNames()[i].c_str()));
    i = (i + 397) % ClassNames().size();
  }
}
BENCHMARK(BM_FindReflectedClass);

// map<benchns::MModelType7, xvector<pref<benchns::MModelType9>>> with an
// editing hint in front.
const ConstStringZ kStrings[] = {"benchns::MModelType7", "benchns::MModelType9", "range"};
const octet kMapType[] = {MDT_LIST_1, MDT_FUNCTOR_2, 2, 0, MDT_INT32, 0, 0, 0, 0, MDT_INT32, 100, 0, 0, 0,
                          FT_MAP, FT_CLASS, 0, 0, FT_VECTOR, FT_PREF, FT_CLASS, 1, 0};

void BM_ScanType(benchmark::State& state) {
  for (auto _ : state) {
    ReflectionByteCode bc(kMapType, kStrings);
    bc.ScanType();
    benchmark::DoNotOptimize(bc.Cursor);
  }
}
BENCHMARK(BM_ScanType);

void BM_TypeSizeOfRegisteredClass(benchmark::State& state) {
  RegisterClasses();
  const ConstStringZ strings[] = {ClassNames()[500].c_str()};
  const octet code[] = {FT_ARRAY, 4, 0, 0, 0, FT_CLASS, 0, 0};
  for (auto _ : state) benchmark::DoNotOptimize(ReflectionByteCode(code, strings).GetTypeSize());
}
BENCHMARK(BM_TypeSizeOfRegisteredClass);

void BM_BuildAndCompareByteCodeValues(benchmark::State& state) {
  const ReflectionByteCodeValue other(ReflectionByteCode(kMapType + 14, kStrings));
  for (auto _ : state) {
    ReflectionByteCodeValue v(ReflectionByteCode(kMapType, kStrings));
    benchmark::DoNotOptimize(v < other);
  }
}
BENCHMARK(BM_BuildAndCompareByteCodeValues);

}  // namespace
