// One TCP connection carrying several independent message streams
// (channels). Each frame's payload is the channel id as a compact unsigned
// integer followed by the message. Readers and writers (the sessions)
// register for consecutive ranges of channel ids in each direction; both
// peers register the same ranges in the same order.
//
// A frame too short for its channel id (an empty payload among them) ends
// reading with 24. Once the peer's first message (its handshake) has been
// accepted, every later message of the peer is its traffic
// (GetPeerTraffic), as opposed to the acknowledgements and keep-alive
// answers of its system; the messages that advanced a sync (a delta
// applied, an object sent or taken in: NoteSyncAdvanced, told by the
// sessions) say how useful the connection is (GetSyncAdvances).
//
// A session about to make a large message takes room for it in the
// process's send budget first (TakeSendRoom, SendBudget.h); the room is
// held until the connection asks for a message after it, which is once
// the message has left.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "ovUtils/BasicTypes.h"
#include "ovUtils/TextWriter.h"
#include "tcp/SendBudget.h"
#include "tcp/TcpMsgSocket.h"

namespace orvo {

class MultiplexedMsgConnection;

class IMessageWriter {
 public:
  // Drops the reference the connection holds.
  virtual void Release() = 0;
  // The size of the writer's next message, and in `channel` its channel
  // local to the writer's range; -1 when it has nothing now, -2 when it will
  // never have anything again.
  virtual int32 GetNextMessageSize(int32& channel) = 0;
  // Writes that message.
  virtual void WriteMessage(octet* destination, int32 size) = 0;

 protected:
  ~IMessageWriter() = default;
};

class IMessageReader {
 public:
  virtual void Release() = 0;
  // A message on `channel` (local to the reader's range); 0 for success,
  // kMessageHeld for a message taken to read later (then
  // MultiplexedMsgConnection::ResumeReading), else an error code that ends
  // reading on the connection. The peer's first message is never held.
  virtual int32 ReadMessage(const octet* data, int32 size, int32 channel) = 0;

 protected:
  ~IMessageReader() = default;
};

// What a connection reports to (its end point).
class IMultiplexedMsgHandler {
 public:
  virtual void OnReadError(MultiplexedMsgConnection* connection, int32 operation, int32 code) = 0;
  virtual void OnWriteError(MultiplexedMsgConnection* connection, int32 operation, int32 code) = 0;
  virtual void OnConnectionDestroyed(MultiplexedMsgConnection* connection) = 0;
  virtual void CloseConnection(MultiplexedMsgConnection* connection) = 0;
  // The peer's first message was accepted (its handshake, for the sessions
  // that begin with one); on the reader's thread, once.
  virtual void OnConnectionEstablished(MultiplexedMsgConnection*) {}
  // A trace line of a session about the connection's peer (PeerTracer),
  // with its reason, which holds none of the peer's bytes; traced at once
  // unless the handler counts repeats. Under no lock of the handler's: on
  // the reader's thread, which may hold a session's.
  virtual void TraceAboutPeer(MultiplexedMsgConnection* connection, const std::string& reason,
                              const std::string& line);

 protected:
  ~IMultiplexedMsgHandler() = default;
};

// Lets the kicks of a writer and the destruction of its socket exclude each
// other: a kick runs only while the gate is open, and once Close returns no
// kick runs or ever will. The gate may be freed as soon as Close returns: a
// kick that leaves after the gate closed does so under the gate's mutex,
// which Close passes last.
class WriteGate {
 public:
  template <class F>
  void Pass(F&& kick) {
    if ((state_.fetch_add(1) & kClosed) == 0) kick();
    uint32 v = state_.load();
    while ((v & kClosed) == 0) {
      if (state_.compare_exchange_weak(v, v - 1)) return;
    }
    // Closing: leave where Close looks.
    std::lock_guard lock(mutex_);
    state_.fetch_sub(1);
    left_.notify_all();
  }
  // Closes the gate and waits for the kicks in progress.
  void Close() {
    std::unique_lock lock(mutex_);
    state_.fetch_or(kClosed);
    left_.wait(lock, [this] { return state_.load() == kClosed; });
  }

 private:
  static constexpr uint32 kClosed = 0x80000000u;
  std::atomic<uint32> state_{0};  // the closed bit and the kicks in progress
  std::mutex mutex_;
  std::condition_variable left_;
};

class MultiplexedMsgConnection final : public ITcpMsgHandler, public SendBudget::Holder {
 public:
  MultiplexedMsgConnection() = default;
  // Closes the socket if that was not done, releases every writer, then
  // every reader, frees the socket and tells the end point
  // OnConnectionDestroyed.
  ~MultiplexedMsgConnection();
  MultiplexedMsgConnection(const MultiplexedMsgConnection&) = delete;
  MultiplexedMsgConnection& operator=(const MultiplexedMsgConnection&) = delete;

  // Registers on the next numChannels ids of its direction and returns the
  // first. Before Start only.
  int32 RegisterWriter(IMessageWriter* writer, int32 numChannels);
  int32 RegisterReader(IMessageReader* reader, int32 numChannels);

  // Makes the connection's socket (owned) for a connected socket associated
  // with the pool. Before Start.
  void AttachSocket(IocpPool* pool, SocketHandle socket, const TcpMsgReaderSettings& readerSettings,
                    const TcpMsgWriterSettings& writerSettings);
  // The socket attached (null without): closed once CloseSocket returned,
  // freed with the connection.
  TcpMsgSocket* GetSocket() const { return socket_; }
  // The peer's address and port as traces show them ("?" until set); set
  // by the end point before Start.
  void SetPeerName(std::string name) { peerName_ = std::move(name); }
  const std::string& GetPeerName() const { return peerName_; }

  // Until the peer's first message has been accepted, frames above n bytes
  // end reading (operation 19, 10040): a peer that has not yet shown it
  // speaks the protocol cannot make the connection buffer a large frame.
  // After AttachSocket, before Start.
  void SetHandshakeLimit(int32 n);

  // Attaches the end point and starts reading.
  void Start(IMultiplexedMsgHandler* endPoint);
  bool IsStarted() const { return started_.load(); }
  // Whether a message of the peer was accepted.
  bool IsEstablished() const { return established_.load(); }
  IMultiplexedMsgHandler* GetEndPoint() const { return endPoint_.load(); }

  // Kicks the socket's writer, from any thread; does nothing once the
  // socket is closing or gone.
  void MoreToSend();
  // A reader answered kMessageHeld for a message it took to read later:
  // reading goes on (error 0) or ends with its code, as a result of
  // ReadMessage would. Any thread; does nothing once the socket is closing.
  void ResumeReading(int32 error);
  // The pool of the socket attached (null without).
  IocpPool* GetPool() const { return pool_; }
  // The peer's messages after its first message, so far; any thread.
  uint64 GetPeerTraffic() const { return peerTraffic_.load(std::memory_order_relaxed); }
  // A message of the sessions advanced a sync: a delta of the peer brought
  // changes, or an object went to the peer or came from it. Any thread.
  void NoteSyncAdvanced() { syncAdvances_.fetch_add(1, std::memory_order_relaxed); }
  // How many so far; any thread.
  uint64 GetSyncAdvances() const { return syncAdvances_.load(std::memory_order_relaxed); }
  // The connection is being let go: from now on the peer's messages reach
  // no session (they are read and passed over) and the sessions are asked
  // for nothing more, so that a connection on its way to being closed
  // carries no part of a sync one way only. Any thread.
  void Stop() { stopped_.store(true); }
  bool IsStopped() const { return stopped_.load(); }
  // The peer completed a sync of its sessions: the room its frames take in
  // the process's frame budget is never taken back for another peer's
  // (FrameBudget). Any thread, also while the socket closes: a session's
  // step that reads a held message calls it until the session is released.
  void NoteSyncCompleted();
  // Closes the socket and waits for its operations (on a pool worker,
  // running the pool's completions meanwhile); the socket itself is freed
  // with the connection, once its sessions have let it go (a step of a
  // session may still hold it). Never from one of the socket's own
  // completions (a handler call), which it would wait for.
  void CloseSocket();

  // Room of n bytes in the send budget for the message a session is about
  // to make, in place of the room it held; false when it must wait: the
  // writer is kicked once room may be had, and asks again. Then KeepSendRoom
  // with the size of the message made (0 for none). After AttachSocket; one
  // message at a time. Once CloseSocket has begun, nothing is taken.
  bool TakeSendRoom(int64 n);
  void KeepSendRoom(int64 n);
  // Whether the peer has taken nothing of what was sent for a while (the
  // end point says so, by its clock): the room of its message may go to a
  // newcomer's. Any thread.
  void SetSendStalled(bool stalled) { sendStalled_.store(stalled); }
  // How long what waits to leave would still need at the pace its peer
  // takes it, when the end point finds that too long (by its clock): the
  // room of its message may go to a newcomer's; 0 otherwise. Any thread.
  void SetSendTimeToLeave(int64 ms) { sendTimeToLeave_.store(ms); }
  // SendBudget::Holder
  bool IsStalled() const override { return sendStalled_.load(); }
  int64 GetTimeToLeaveMs() const override { return sendTimeToLeave_.load(); }
  void OnDropped(int64 bytes, int64 timeToLeaveMs) override;
  void OnRoom() override { MoreToSend(); }

  // ITcpMsgHandler
  int32 OnMessage(const octet* data, int32 size) override;
  void OnReadError(TcpMsgSocket* socket, int32 operation, int32 code) override;
  int32 GetNextMessageSize() override;
  void WriteMessage(octet* destination, int32 size) override;
  void OnWriteError(TcpMsgSocket* socket, int32 operation, int32 code) override;
  void OnSocketDestroyed(TcpMsgSocket*) override {}

 private:
  struct WriterEntry {
    IMessageWriter* writer;
    int32 first, end;
  };
  struct ReaderEntry {
    IMessageReader* reader;
    int32 first, end;
  };

  std::vector<WriterEntry> writers_;
  int32 nextWriterChannel_ = 0;
  std::vector<ReaderEntry> readers_;  // sorted by first id
  int32 nextReaderChannel_ = 0;
  TcpMsgSocket* socket_ = nullptr;  // from AttachSocket until the connection goes
  bool socketClosed_ = false;        // CloseSocket's, on the thread that closes
  IocpPool* pool_ = nullptr;
  // Read by the writer, which may run (kicked from any thread) before Start;
  // until then its reports go to nobody.
  std::atomic<IMultiplexedMsgHandler*> endPoint_{nullptr};
  std::atomic<bool> started_{false};
  std::atomic<bool> established_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<uint64> peerTraffic_{0};
  std::atomic<uint64> syncAdvances_{0};
  WriteGate gate_;
  std::string peerName_ = "?";
  SendBudget* sendBudget_ = nullptr;  // the pool's, once a socket is attached
  std::atomic<bool> sendStalled_{false};
  std::atomic<int64> sendTimeToLeave_{0};
  // The writer's: a message was framed while room was held for it, which
  // goes back when the writer asks for the next one.
  bool framedWithRoom_ = false;
  // The message between GetNextMessageSize and WriteMessage.
  IMessageWriter* current_ = nullptr;
  uint32 currentChannel_ = 0;
  int32 currentSize_ = 0;
};

// For tests: called by NoteSyncCompleted with the connection's socket in
// hand, just before it tells the socket; null for none.
void SetSyncCompletedHookForTesting(void (*hook)(MultiplexedMsgConnection*));

// A trace line about the peer whose message the calling thread is reading
// (a session's refusal of its handshake, its host information), or about
// the peer of the connection named (a session's failure, also on a thread
// of its own), written when it goes: through that connection's handler,
// which may count the lines of one address with the same reason, or at
// once outside a read.
// The reason is the writer's own text, never the peer's bytes (which the
// line may hold): a peer that varies them still has its lines counted.
class PeerTracer : public StringTextWriter {
 public:
  explicit PeerTracer(const char* reason, MultiplexedMsgConnection* about = nullptr) : reason_(reason), about_(about) {}
  ~PeerTracer();
  PeerTracer(const PeerTracer&) = delete;
  PeerTracer& operator=(const PeerTracer&) = delete;

 private:
  const char* reason_;
  MultiplexedMsgConnection* about_;
};

// While it lives, the calling thread's PeerTracer lines are about the
// connection's peer, as inside its reader's ReadMessage: for a session that
// reads a peer's message later, on a thread of its own (the connection
// must outlive the scope).
class PeerTraceScope {
 public:
  explicit PeerTraceScope(MultiplexedMsgConnection* connection);
  ~PeerTraceScope();
  PeerTraceScope(const PeerTraceScope&) = delete;
  PeerTraceScope& operator=(const PeerTraceScope&) = delete;

 private:
  MultiplexedMsgConnection* outer_;
};

}  // namespace orvo
