/*
 * Carries IReservedSiteIdsService across a connection. The stub turns each method into a call on
 * its channel, and on the other side a dispatch function decodes the arguments, calls the target
 * and writes an answer if there is one. Both ends must agree on method numbers and argument order.
 */
#include "ovWorkingSetIpc/ReservedSiteIdsService.h"

#include <cstdlib>
#include <mutex>

#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/ObjectValueOps.h"
#include "ovWorkingSetIpc/gen/IReservedSiteIdsService.h"
#include "tcp/SocketErrors.h"

namespace orvo {
namespace {

// Each number is both the call's channel and the index into kDispatch, so the two must change
// together.
enum : int32 { kReserveSiteId = 0, kUnreserveSiteId = 1, kNumMethods = 2 };

class StubIReservedSiteIdsService final : public RmiStub,
                                          public IObjectBaseMixin<StubIReservedSiteIdsService> {
 public:
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<StubIReservedSiteIdsService, IReservedSiteIdsService>(this, i);
  }
  AnyInterface GetInterface() override { return gen::InterfaceOf<IReservedSiteIdsService>(this); }
  int32 GetNumMethods() const override { return kNumMethods; }
  // Owned by its caller, which frees it.
  void Destroy() {}

  void ReserveSiteId(const SiteId& s, int32& t) {
    auto* reply = new RmiReturn;
    reply->reader = [](InputArchive in, void* out) { return ReadInt32(in, *static_cast<int32*>(out)); };
    // The answer is stored through this address, so t must outlive the reading of the reply.
    reply->out = &t;
    Archive& ar = channel_->BeginCall(kReserveSiteId, reply);
    SerialiseValue(ar, s);
    channel_->EndCall();
  }

  void UnreserveSiteId(const SiteId& s, int32 t) {
    // The null reply means that no answer is awaited; the dispatch function accordingly leaves
    // hasReply alone.
    Archive& ar = channel_->BeginCall(kUnreserveSiteId, nullptr);
    SerialiseValue(ar, s);
    ar.WriteInt32(t);
    channel_->EndCall();
  }
};

ptr<IReservedSiteIdsService> Target(const AnyInterface& target) {
  return ptr<IReservedSiteIdsService>::FromAny(target);
}

int32 DispatchReserveSiteId(const AnyInterface& target, InputArchive call, Archive& reply, bool& hasReply) {
  SiteId s;
  // The 16 bytes of s must be the whole call. Anything left over is refused before the target is
  // called.
  if (!DeserialiseValue(call, s).AtEnd()) return kErrBadLength;
  int32 t = 0;
  Target(target).ReserveSiteId(s, t);
  reply.WriteInt32(t);
  hasReply = true;
  return 0;
}

int32 DispatchUnreserveSiteId(const AnyInterface& target, InputArchive call, Archive&, bool&) {
  SiteId s;
  int32 t;
  // Reads s, then t, in the order the stub wrote them: 20 bytes in all, with nothing after them.
  if (!ReadInt32(DeserialiseValue(call, s), t).AtEnd()) return kErrBadLength;
  Target(target).UnreserveSiteId(s, t);
  return 0;
}

constexpr RmiSkeleton::Dispatch kDispatch[kNumMethods] = {&DispatchReserveSiteId, &DispatchUnreserveSiteId};

// The registries are given the addresses of these two objects, which is why they have static
// storage.
StubIReservedSiteIdsServiceFactory gStubFactory;
SkeletonIReservedSiteIdsServiceFactory gSkeletonFactory;

}  // namespace

RmiStub* StubIReservedSiteIdsServiceFactory::CreateStub() { return new StubIReservedSiteIdsService; }

RmiSkeleton* SkeletonIReservedSiteIdsServiceFactory::CreateSkeleton(const AnyInterface& target) {
  return new RmiSkeleton(target, kDispatch, kNumMethods);
}

void RegisterReservedSiteIdsServiceFactories() {
  static std::once_flag once;
  std::call_once(once, [] {
    StubFactoryRegistry::Instance().Register(kReservedSiteIdsServiceName, &gStubFactory);
    SkeletonFactoryRegistry::Instance().Register(kReservedSiteIdsServiceName, &gSkeletonFactory);
    // Set up inside the once block, so the removal at exit is also queued a single time.
    std::atexit([] {
      StubFactoryRegistry::Instance().Unregister(kReservedSiteIdsServiceName);
      SkeletonFactoryRegistry::Instance().Unregister(kReservedSiteIdsServiceName);
    });
  });
}

}  // namespace orvo
