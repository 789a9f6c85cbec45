/*
 * Serves calls on the callee's side and sets up either side of a connection from factories found
 * by interface name. The reading side hands each message to the dispatch function for its channel
 * and puts the finished reply at the back of a byte queue, with its size kept beside it. The
 * writing side takes sizes and bytes from the front, so replies leave in call order. One mutex
 * guards the queue, and MoreToSend follows each append.
 */
#include "ovRmi/Rmi.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <vector>

#include "ovUtils/Exceptions.h"
#include "ovUtils/Trace.h"
#include "tcp/SocketErrors.h"

namespace orvo {
namespace {

// Collects an archive's bytes.
class ByteSink final : public IOutputStream {
 public:
  void WriteStream(const void* bytes, ssize32 n) override {
    const auto* p = static_cast<const octet*>(bytes);
    data.insert(data.end(), p, p + n);
  }
  void Flush() override {}
  std::vector<octet> data;
};

// A skeleton on a connection: reads the calls, dispatches them and queues
// their replies for the connection's writer.
class RmiSkeletonHost final : public IMessageReader, public IMessageWriter {
 public:
  RmiSkeletonHost(MultiplexedMsgConnection* connection, RmiSkeleton* skeleton, int64 maxPendingBytes)
      : connection_(connection), skeleton_(skeleton), maxPendingBytes_(maxPendingBytes) {}

  void Release() override {
    if (refs_.fetch_sub(1) == 1) delete this;
  }

  int32 ReadMessage(const octet* data, int32 size, int32 channel) override {
    if (channel == skeleton_->GetNumMethods()) return size == 0 ? 0 : kErrBadLength;  // a mark
    // Each call writes to its own buffer, so one that fails halfway leaves no part of a reply in
    // the queue.
    ByteSink reply;
    bool hasReply = false;
    try {
      Archive ar(&reply);
      const int32 result = skeleton_->GetDispatch(channel)(skeleton_->GetTarget(), InputArchive(data, size), ar, hasReply);
      if (result != 0) return result;
      ar.Flush();
    } catch (const EndOfStreamException&) {
      return kErrBadLength;
    } catch (const IException& e) {
      TraceError(&e, nullptr);
      return kErrBadFormat;
    } catch (const std::exception& e) {
      TraceError(nullptr, e.what());
      return kErrBadFormat;
    } catch (...) {
      TraceError(nullptr, "unknown exception");
      return kErrBadFormat;
    }
    // A reply of zero bytes is still queued, because the caller pairs replies with calls by order
    // alone.
    if (!hasReply) return 0;
    {
      std::lock_guard lock(mutex_);
      // Bytes before head_ are already written and do not count: with a limit of 100, 90 bytes
      // held and head_ at 30, a reply of 40 fits and one of 41 is refused.
      if (int64(bytes_.size() - head_) + int64(reply.data.size()) > maxPendingBytes_) return kWsaENoBufs;
      bytes_.insert(bytes_.end(), reply.data.begin(), reply.data.end());
      sizes_.push_back(int32(reply.data.size()));
    }
    // Called with the mutex free, so a connection that asks for the next message from inside this
    // call cannot deadlock.
    connection_->MoreToSend();
    return 0;
  }

  int32 GetNextMessageSize(int32& channel) override {
    std::lock_guard lock(mutex_);
    // -1 stands for no message, since 0 is the size of an empty reply.
    if (sizes_.empty()) return -1;
    channel = 0;
    return sizes_.front();
  }

  void WriteMessage(octet* destination, int32 size) override {
    std::lock_guard lock(mutex_);
    std::memcpy(destination, bytes_.data() + head_, size_t(size));
    head_ += size_t(size);
    sizes_.pop_front();
    if (head_ == bytes_.size()) {
      bytes_.clear();
      head_ = 0;
    } else if (head_ >= 65536 && head_ * 2 >= bytes_.size()) {
      // The gap is closed only once it is at least 64 KiB and half the buffer: with head_ at
      // 100000 of 150000 bytes, 50000 are moved to drop 100000.
      bytes_.erase(bytes_.begin(), bytes_.begin() + std::ptrdiff_t(head_));
      head_ = 0;
    }
  }

 private:
  ~RmiSkeletonHost() = default;

  // A call that could not be served: the host's address, " : Error: " and
  // what went wrong.
  void TraceError(const IException* e, const char* text) {
    Tracer t;
    t.WritePointer(this);
    t.WriteCStr(" : Error: ");
    if (e != nullptr) {
      e->Write(t);
    } else {
      t.WriteCStr(text);
    }
    t.Put('\n');
  }

  std::atomic<int32> refs_{2};  // the connection's two registrations
  MultiplexedMsgConnection* connection_;
  std::unique_ptr<RmiSkeleton> skeleton_;
  int64 maxPendingBytes_;
  std::mutex mutex_;
  std::vector<octet> bytes_;  // replies not yet written, from head_
  size_t head_ = 0;
  std::deque<int32> sizes_;
};

}  // namespace

StubFactoryRegistry& StubFactoryRegistry::Instance() {
  static auto* registry = new StubFactoryRegistry;
  return *registry;
}

SkeletonFactoryRegistry& SkeletonFactoryRegistry::Instance() {
  static auto* registry = new SkeletonFactoryRegistry;
  return *registry;
}

RmiCaller* AttachRmiCaller(MultiplexedMsgConnection* connection, const std::string& interfaceName) {
  IStubFactory* factory = StubFactoryRegistry::Instance().Find(interfaceName);
  if (factory == nullptr) return nullptr;
  return RmiCaller::Attach(connection, factory->CreateStub());
}

bool AttachRmiSkeleton(MultiplexedMsgConnection* connection, const std::string& interfaceName,
                       const AnyInterface& target, int64 maxPendingReplyBytes) {
  ISkeletonFactory* factory = SkeletonFactoryRegistry::Instance().Find(interfaceName);
  if (factory == nullptr) return false;
  RmiSkeleton* skeleton = factory->CreateSkeleton(target);
  auto* host = new RmiSkeletonHost(connection, skeleton, maxPendingReplyBytes);
  // The host now owns the skeleton, and its two references stand for this registration and the
  // next.
  connection->RegisterReader(host, skeleton->GetNumMethods() + 1);
  connection->RegisterWriter(host, 1);
  return true;
}

}  // namespace orvo
