// Remote method invocation of IReservedSiteIdsService: its stub and
// skeleton factories, registered under "orvo::IReservedSiteIdsService".
//
// ReserveSiteId is a call on channel 0 holding the 16 bytes of s, answered
// with t as 4 bytes little-endian; UnreserveSiteId is a call on channel 1
// holding s, then t as 4 bytes, without an answer; marks go on channel 2.
#pragma once

#include "ovRmi/Rmi.h"

namespace orvo {

// The name both factories are registered under.
inline constexpr const char* kReservedSiteIdsServiceName = "orvo::IReservedSiteIdsService";

class StubIReservedSiteIdsServiceFactory final : public IStubFactory {
 public:
  RmiStub* CreateStub() override;
};

class SkeletonIReservedSiteIdsServiceFactory final : public ISkeletonFactory {
 public:
  RmiSkeleton* CreateSkeleton(const AnyInterface& target) override;
};

// Registers both factories once, and removes them at process exit.
void RegisterReservedSiteIdsServiceFactories();

}  // namespace orvo
