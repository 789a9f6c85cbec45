/*
 * Forwards calls from generated code to the reflection runtime: enumeration values go to the
 * reflected printer, and records, with their module, to the global registration function of their
 * kind.
 */
#include "ovObject/GeneratedCode.h"

#include "ovObject/ReflectedValuePrinter.h"
#include "ovObject/ReflectionRegistry.h"

namespace orvo::gen {

void PrintEnum(TextWriter& w, const ReflectedEnum& e, int32 value) { PrintEnumValue(w, e, value); }

// The record's static type alone picks the overload, so generated code registers all four kinds
// under one name.
void Register(XTarget& module, const ReflectedClass& record) {
  RegisterReflectedClassGlobally(&record, &module);
}

void Register(XTarget& module, const ReflectedEnum& record) {
  RegisterReflectedEnumGlobally(&record, &module);
}

void Register(XTarget& module, const ReflectedVariant& record) {
  RegisterReflectedVariantGlobally(&record, &module);
}

void Register(XTarget& module, const ReflectedTypedef& record) {
  RegisterReflectedTypedefGlobally(&record, &module);
}

}  // namespace orvo::gen
