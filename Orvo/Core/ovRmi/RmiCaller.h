// Remote method invocation, the caller's side.
//
// A stub implements a reflected interface by writing each call as a message:
// the arguments in their archive form, on the channel numbered by the
// method's index in the interface (0 for its first own method). An empty
// message on the channel after the last method is a mark. The peer's
// skeleton (Rmi.h) calls the real object and sends back the replies
// of the methods that have one, in call order; replies are matched to calls
// by that order alone.
//
// `RmiCaller` serves one stub on one connection: it buffers the calls in
// memory until they are flushed to the connection's writer (explicitly, or
// when more than 4 MiB are pending), reads the replies into the calls'
// out-arguments, and lets its owner wait for every reply outstanding at a
// mark, or for the bytes it produced to be handed to the connection.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "ovObject/IObject.h"
#include "ovUtils/Archive.h"
#include "ovUtils/BasicTypes.h"
#include "ovUtils/Streams.h"
#include "tcp/MultiplexedMsgConnection.h"

namespace orvo {

class RmiCaller;
class RmiEvent;

// One expected reply: the function that reads it into the out-argument at
// `out`. Made by the stub, freed by the caller once the reply is read or the
// caller ends.
struct RmiReturn {
  // Reads the reply from in, which ends where the reply ends, and returns
  // the position after what it read; raises EndOfStreamException or
  // DeserialisationException on bytes it cannot take.
  using Reader = InputArchive (*)(InputArchive in, void* out);

  Reader reader = nullptr;
  RmiReturn* next = nullptr;
  void* out = nullptr;
};

// What stubs write their calls through.
class IStubChannel {
 public:
  // Starts a call of method methodIndex and returns the archive for its
  // arguments; reply is the call's expected reply, or null for a method
  // without one. The channel takes the record in every case. Raises
  // StreamClosedException once the connection is gone.
  virtual Archive& BeginCall(int32 methodIndex, RmiReturn* reply) = 0;
  // Completes the call written since BeginCall.
  virtual void EndCall() = 0;

 protected:
  ~IStubChannel() = default;
};

// The owner's view of a caller's events.
class IRmiCallerHandler {
 public:
  // The connection's writer found nothing to send (on a pool worker).
  virtual void OnNothingToSend(RmiCaller* caller) = 0;
  // The connection let the caller go: no reply will come any more.
  virtual void OnRmiCallerClosed(RmiCaller* caller) = 0;

 protected:
  ~IRmiCallerHandler() = default;
};

// A stub: an object implementing one interface through an IStubChannel.
class RmiStub {
 public:
  virtual ~RmiStub() = default;
  // The stub with its table of the interface.
  virtual AnyInterface GetInterface() = 0;
  // The interface's own methods; the mark channel is the one after them.
  virtual int32 GetNumMethods() const = 0;

  void SetChannel(IStubChannel* channel) { channel_ = channel; }

 protected:
  IStubChannel* channel_ = nullptr;
};

// The bytes of calls between the caller and the connection's writer: a chain
// of 4096-byte chunks, appended to by the caller's archive and read from the
// front by the writer, each chunk freed once read.
class RmiChunkChain final : public IOutputStream {
 public:
  static constexpr int32 kChunkSize = 4096;

  void WriteStream(const void* bytes, ssize32 n) override;
  void Flush() override {}
  // Moves the first n bytes to out; they must be there.
  void Read(octet* out, int64 n);
  int64 GetSize();
  int64 GetChunkCount();

 private:
  std::mutex mutex_;
  std::deque<std::unique_ptr<octet[]>> chunks_;
  int32 readPos_ = 0;        // in the first chunk
  int32 fill_ = kChunkSize;  // bytes in the last chunk
  int64 size_ = 0;
};

class RmiCaller final : public IStubChannel, public IMessageWriter, public IMessageReader {
 public:
  // Calls that pending bytes beyond this send at once.
  static constexpr int64 kFlushThreshold = 4194304;

  // A caller of the stub (taken) on the connection, which must not have
  // started: it writes on the stub's method channels and its mark channel
  // and reads the replies on one channel. The caller is held by the
  // connection's two registrations and by its owner, who ends with
  // ReleaseOwner; it is freed when both have let go.
  static RmiCaller* Attach(MultiplexedMsgConnection* connection, RmiStub* stub);
  RmiCaller(const RmiCaller&) = delete;
  RmiCaller& operator=(const RmiCaller&) = delete;
  // Frees the caller; its releases call it (public for the reflected type's
  // operations, not for owners).
  ~RmiCaller();

  // --- The owner's side: one thread at a time.

  // The handler is told each time the writer finds nothing to send, and
  // when the connection lets the caller go; null for none.
  void SetHandler(IRmiCallerHandler* h) { handler_.store(h); }
  // Sends a mark: every reply outstanding now is awaited by the next Wait.
  void Mark();
  // Flushes, then waits until every reply outstanding at the last mark is
  // in; StreamClosedException once the connection has let the caller go.
  // On a pool worker the wait keeps running the pool.
  void Wait();
  void MarkAndWait();
  // Whether every reply outstanding at the last mark is in.
  bool ReachedMark() const;
  // The stub with its interface's table.
  AnyInterface GetStub();
  // Hands every completed call to the connection's writer.
  void Flush();
  // Releases the producer's waits, for good.
  void AbortWaitProducer();
  // Flushes, then waits until at most bufferSize of the bytes produced are
  // still to be handed to the connection (all of them for 0);
  // StreamClosedException once the connection has let the caller go.
  void WaitProducer(int64 bufferSize);

  // Drops the owner's reference; the handler is not called any more.
  void ReleaseOwner() {
    handler_.store(nullptr);
    Unref();
  }
  // Whether the connection has let the caller go.
  bool IsClosed() const { return connectionGone_.load(); }
  // Bytes of completed calls not yet handed to the writer.
  int64 GetPendingBytes() const { return pendingBytes_; }

  // IStubChannel
  Archive& BeginCall(int32 methodIndex, RmiReturn* reply) override;
  void EndCall() override;

  // IMessageWriter and IMessageReader (the connection's side). Release
  // drops one of the connection's references; the first ends the caller.
  void Release() override;
  int32 GetNextMessageSize(int32& channel) override;
  void WriteMessage(octet* destination, int32 size) override;
  int32 ReadMessage(const octet* data, int32 size, int32 channel) override;

 private:
  struct Message {
    int32 channel;
    int32 size;
  };

  RmiCaller(MultiplexedMsgConnection* connection, RmiStub* stub);
  void Unref();
  void Close();
  void WaitForMark();
  // Writer side: adds the bytes copied since the last accounting to `sent`
  // and wakes a producer whose target is reached.
  void AccountSent();

  std::atomic<int32> refs_{3};  // two registrations and the owner
  std::atomic<bool> connectionGone_{false};
  std::atomic<IRmiCallerHandler*> handler_{nullptr};
  std::unique_ptr<RmiStub> stub_;

  std::mutex connectionMutex_;  // keeps the connection while it is kicked
  MultiplexedMsgConnection* connection_;

  // Calls (the owner's side).
  RmiChunkChain chain_;
  Archive archive_{&chain_};
  int32 callChannel_ = -1;
  uint64 lastEnd_ = 0;            // archive position after the last completed call
  std::vector<Message> pending_;  // completed, not yet handed over
  int64 pendingBytes_ = 0;

  // Handed over, waiting for the writer.
  std::mutex sharedMutex_;
  std::vector<Message> shared_;
  // The writer's own.
  std::vector<Message> current_;
  size_t cursor_ = 0;
  int64 unaccounted_ = 0;

  // Replies.
  mutable std::mutex replyMutex_;
  RmiReturn* replyHead_ = nullptr;
  RmiReturn* replyTail_ = nullptr;
  int64 outstanding_ = 0;
  int64 markCount_ = 0;
  bool closed_ = false;
  std::unique_ptr<RmiEvent> markEvent_;

  // Producer throttle.
  std::mutex throttleMutex_;
  int64 produced_ = 0;
  int64 sent_ = 0;
  int64 target_ = -1;
  bool aborted_ = false;
  std::unique_ptr<RmiEvent> throttleEvent_;
};

}  // namespace orvo
