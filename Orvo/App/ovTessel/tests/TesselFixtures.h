// Fixtures and helpers of the application's model tests: the module
// registered, with or without an object space of the test's own (maps keep
// their trees in it), or a store of the module's objects.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

#include "ovModel/tests/ModelStoreOf.h"
#include "ovObject/CSpace.h"
#include "ovObject/Module.h"
#include "ovObject/ThreadState.h"
#include "ovObject/ovObject.gen.h"
#include "ovObject/tests/ValueTestUtil.h"
#include "ovTessel/OvTesselModule.h"

namespace orvo::test {

// The module registered; each test leaves no version row selected.
class TesselTypes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterOvTesselModule(); }
  void TearDown() override { SetThreadVersionRow(VersionRow{}); }
};

// The same, with an object space of the test's own made current.
class TesselObjects : public TesselTypes {
 protected:
  CSpace space_;
  CSpaceSwitch current_{&space_};
};

using TesselStore = ModelStoreOf<&RegisterOvTesselModule>;

// A user or room id made from n.
inline MGuid Id(uint64 n) { return MGuid{n, ~n}; }

// Writes a new object of X, checks the bytes, reads them back into another
// new object and checks that it is equal and writes the same bytes.
template <class X>
void ExpectNewObjectForm(const Bytes& body, std::size_t bodySize, const char* what) {
  Made<X> x;
  const Bytes form = ObjectForm(*x);
  EXPECT_EQ(body.size(), bodySize) << what << ": the golden itself";
  EXPECT_EQ(form, Concat({{0x03}, body})) << what;
  Made<X> back;
  ReadObject(*back, form);
  EXPECT_TRUE(*back == *x) << what;
  EXPECT_EQ(ObjectForm(*back), form) << what;
}

}  // namespace orvo::test
