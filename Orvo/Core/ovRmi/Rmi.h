// Remote method invocation: skeletons, the factories of stubs and skeletons
// found by interface name in two process-wide registries, and putting a
// caller or a skeleton on a connection.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "ovObject/IObject.h"
#include "ovRmi/RmiCaller.h"

namespace orvo {

// The callee's side of one interface: the target object and the dispatch
// functions of the interface's methods, in method order.
class RmiSkeleton {
 public:
  // Reads one call's arguments from call (which ends where the call ends;
  // a call must be read exactly), calls the target and writes the reply, if
  // the method has one, to reply, setting hasReply. Returns 0, or the error
  // that ends reading on the connection (24 for a call of the wrong size);
  // may raise EndOfStreamException or DeserialisationException.
  using Dispatch = int32 (*)(const AnyInterface& target, InputArchive call, Archive& reply, bool& hasReply);

  RmiSkeleton(AnyInterface target, const Dispatch* table, int32 numMethods)
      : target_(target), table_(table), numMethods_(numMethods) {}
  virtual ~RmiSkeleton() = default;

  const AnyInterface& GetTarget() const { return target_; }
  int32 GetNumMethods() const { return numMethods_; }
  Dispatch GetDispatch(int32 method) const { return table_[method]; }

 private:
  AnyInterface target_;
  const Dispatch* table_;
  int32 numMethods_;
};

class IStubFactory {
 public:
  virtual RmiStub* CreateStub() = 0;

 protected:
  ~IStubFactory() = default;
};

class ISkeletonFactory {
 public:
  // A skeleton calling the target, which implements the factory's interface.
  virtual RmiSkeleton* CreateSkeleton(const AnyInterface& target) = 0;

 protected:
  ~ISkeletonFactory() = default;
};

// Factories by interface name ("orvo::IReservedSiteIdsService"). Made once
// per process and never destroyed.
template <class Factory>
class RmiFactoryRegistry {
 public:
  static constexpr uint32 kInitialised = 0xfab12009;

  // Adds the factory unless the name is taken; true when it was added.
  bool Register(const std::string& name, Factory* factory) {
    std::lock_guard lock(mutex_);
    return factories_.emplace(name, factory).second;
  }
  void Unregister(const std::string& name) {
    if (marker_ != kInitialised) return;
    std::lock_guard lock(mutex_);
    factories_.erase(name);
  }
  // Null for a name not registered.
  Factory* Find(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto it = factories_.find(name);
    return it == factories_.end() ? nullptr : it->second;
  }

 private:
  uint32 marker_ = kInitialised;
  mutable std::mutex mutex_;
  std::map<std::string, Factory*> factories_;
};

class StubFactoryRegistry : public RmiFactoryRegistry<IStubFactory> {
 public:
  static StubFactoryRegistry& Instance();
};

class SkeletonFactoryRegistry : public RmiFactoryRegistry<ISkeletonFactory> {
 public:
  static SkeletonFactoryRegistry& Instance();
};

// A caller of the named interface on the connection, which must not have
// started (RmiCaller::Attach with the stub of the registered factory); null
// when no stub factory has the name. The owner ends with ReleaseOwner.
RmiCaller* AttachRmiCaller(MultiplexedMsgConnection* connection, const std::string& interfaceName);

// The most bytes of replies a skeleton keeps for the connection's writer;
// a peer that sends calls and does not read their replies meets it.
inline constexpr int64 kDefaultMaxPendingReplyBytes = 16 << 20;

// A skeleton of the named interface calling target, on the connection, which
// must not have started: it reads calls and marks on the interface's method
// channels and the mark channel after them, and writes the replies on one
// channel, in call order. False when no skeleton factory has the name.
// Reading ends with 24 for a call or mark of the wrong size, 11 when the
// target raises, and 10055 when more than maxPendingReplyBytes of replies
// wait to be sent.
bool AttachRmiSkeleton(MultiplexedMsgConnection* connection, const std::string& interfaceName,
                       const AnyInterface& target, int64 maxPendingReplyBytes = kDefaultMaxPendingReplyBytes);

}  // namespace orvo
