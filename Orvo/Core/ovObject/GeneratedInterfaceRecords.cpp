/*
 * Hands generated records to the global registration functions: the record's static type picks the
 * overload, which passes on the addresses of record and module, copying neither.
 */
#include "ovObject/GeneratedInterfaceRecords.h"

#include "ovObject/ReflectionRegistry.h"

namespace orvo::gen {

void Register(XTarget& module, const ReflectedInterface& record) {
  RegisterReflectedInterfaceGlobally(&record, &module);
}

void Register(XTarget& module, const ReflectedFunctor& record) {
  RegisterReflectedFunctorGlobally(&record, &module);
}

void Register(XTarget& module, const ReflectedGlobalFunction& record) {
  RegisterReflectedGlobalFunctionGlobally(&record, &module);
}

}  // namespace orvo::gen
