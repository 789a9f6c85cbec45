// The OID space maps of the two ends of a delta stream, for the tests of
// its coders: the sender's numbers the space of GuidOf(0x11) as high_, the
// receiver's starts empty. Both live in the store's space, whose lock the
// test holds throughout.
#pragma once

#include <optional>

#include "ovObject/CSpaceLock.h"
#include "ovOperation/tests/HistoryStoreFixture.h"
#include "ovPersistStore/OidSpaceMap.h"

namespace orvo::test {

// A guid whose first and last bytes are b, the others 0.
inline OidSpaceGuid GuidOf(octet b) {
  OidSpaceGuid g;
  g.Data1 = b;
  g.Data4[7] = b;
  return g;
}

class OidSpaceMapPair : public HistoryStoreFixture {
 protected:
  void SetUp() override {
    HistoryStoreFixture::SetUp();
    lock_.emplace(ECSpaceLockMode::Exclusive);
    sender_ = New<OidSpaceMap>();
    receiver_ = New<OidSpaceMap>();
    high_ = sender_->GetOrAllocateOidHigh(GuidOf(0x11));
  }
  void TearDown() override {
    lock_.reset();
    HistoryStoreFixture::TearDown();
  }

  std::optional<CSpaceLock> lock_;
  OidSpaceMap* sender_ = nullptr;
  OidSpaceMap* receiver_ = nullptr;
  OidHigh high_ = 0;
};

}  // namespace orvo::test
