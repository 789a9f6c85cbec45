// The controls' window fixtures (ovControls/tests/gui) with the
// application's module registered for the suite.
#pragma once

#include "Tessel/TesselModule.h"
#include "ovControls/tests/gui/ControlFixture.h"

namespace orvo::test {

template <class Fixture>
class WithTesselModule : public Fixture {
 protected:
  static void SetUpTestSuite() {
    Fixture::SetUpTestSuite();
    RegisterTesselModule();
  }
};

// A control shown in a window of the seat, through which the test's input
// goes.
using TesselSeatFixture = WithTesselModule<ControlSeatFixture>;

}  // namespace orvo::test
