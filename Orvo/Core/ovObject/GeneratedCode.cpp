#include "ovObject/GeneratedCode.h"

#include "ovObject/ReflectionRegistry.h"

namespace orvo::gen {

void PrintEnum(TextWriter& w, const ReflectedEnum& e, int32 value) {
  for (ssize32 i = 0; i < e.GetCount(); ++i) {
    if (e.GetValue(i) == value) {
      PrintText(w, e.GetString(i));
      return;
    }
  }
  w.WriteInt32(value);
}

void Register(XTarget& module, const ReflectedClass& record) {
  RegisterReflectedClassGlobally(&record, &module);
}

void Register(XTarget& module, const ReflectedEnum& record) {
  RegisterReflectedEnumGlobally(&record, &module);
}

void Register(XTarget& module, const ReflectedTypedef& record) {
  RegisterReflectedTypedefGlobally(&record, &module);
}

}  // namespace orvo::gen
