// A store of ovModel's objects and of its tests' holder types.
#pragma once

#include "ovModel/OvModelModule.h"
#include "ovModel/tests/ModelHolders.gen.h"
#include "ovModel/tests/ModelStoreOf.h"

namespace orvo {

inline void RegisterModelTestTypes() {
  RegisterOvModelModule();
  modeltest::RegisterTypes_ovModelHolders();
}

using ModelStore = ModelStoreOf<&RegisterModelTestTypes>;

}  // namespace orvo
