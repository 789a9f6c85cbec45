// One connected socket carrying length-framed messages (Framing.h): its
// reader cuts the received bytes into messages for the handler, its writer
// asks the handler for messages whenever it is kicked and sends them. Both
// run on the pool's workers, independently of each other.
#pragma once

#include <atomic>
#include <mutex>

#include "ovUtils/BasicTypes.h"
#include "tcp/Framing.h"
#include "tcp/IocpPool.h"
#include "tcp/PendingIoCount.h"
#include "tcp/Sockets.h"

namespace orvo {

class TcpMsgSocket;

// What OnMessage answers for a message it took (copied) to read later:
// reading pauses, no more of the peer's bytes are taken, until
// TcpMsgSocket::ResumeReading.
inline constexpr int32 kMessageHeld = -1;

class ITcpMsgHandler {
 public:
  // A received message, valid only during the call; a result other than 0
  // (or kMessageHeld) ends reading (reported as operation 20 with that
  // code).
  virtual int32 OnMessage(const octet* data, int32 size) = 0;
  // Reading has stopped (an ESocketOperation and an error code or 0).
  virtual void OnReadError(TcpMsgSocket* socket, int32 operation, int32 code) = 0;
  // The size of the next message to send, -1 when there is none now, -2 when
  // there will never be one again.
  virtual int32 GetNextMessageSize() = 0;
  // Writes exactly the message announced by the last GetNextMessageSize.
  virtual void WriteMessage(octet* destination, int32 size) = 0;
  // The write cycle has ended: operation 15 is its normal end, 16 the end of
  // sending for good, anything else a failure.
  virtual void OnWriteError(TcpMsgSocket* socket, int32 operation, int32 code) = 0;
  // The socket object is being destroyed.
  virtual void OnSocketDestroyed(TcpMsgSocket* socket) = 0;

 protected:
  ~ITcpMsgHandler() = default;
};

// The reader is its frames' holder in the budget: the frame of a peer that
// has not completed a sync (TcpMsgSocket::SetTrusted) may be dropped for
// another's room, which ends reading as a refused growth does (operation
// 19, 10055).
class TcpMsgReader final : public OverlappedIO, public FrameBudget::Holder {
 public:
  TcpMsgReader(TcpMsgSocket* owner, const TcpMsgReaderSettings& settings, FrameBudget* budget)
      : owner_(owner), frames_(settings, budget, this) {}
  // Starts the next receive; false (reported to the handler as operation 11,
  // or as a dropped frame) when it cannot start.
  bool PostReceive();
  const FrameReader& Frames() const { return frames_; }
  // On the reader's own thread (inside OnMessage) or before reading starts.
  FrameReader& MutableFrames() { return frames_; }
  // Bytes received so far (any thread).
  uint64 GetReceivedBytes() const { return received_.load(std::memory_order_relaxed); }

  // FrameBudget::Holder
  bool MayBeDropped() const override { return !trusted_.load(); }
  void OnDropped(int64 bytes) override;

 private:
  friend class TcpMsgSocket;
  void OnCompletion(IocpPool* pool, bool ok, uint32 bytes, uintptr_t key) override;
  // Hands the buffered frames to the handler, then receives more.
  void ParseAndReceive();

  TcpMsgSocket* owner_;
  FrameReader frames_;
  std::atomic<int32> resumeError_{0};  // the failure of a held message, told by ResumeReading
  int32 refusedLength_ = -1, refusedLimit_ = -1;  // of a frame refused for its length
  std::atomic<uint64> received_{0};
  std::atomic<bool> trusted_{false};
  std::atomic<bool> dropped_{false};
};

class TcpMsgWriter final : public OverlappedIO {
 public:
  TcpMsgWriter(TcpMsgSocket* owner, const TcpMsgWriterSettings& settings) : owner_(owner), frames_(settings) {}
  const FrameWriter& Frames() const { return frames_; }
  // Bytes that left for the peer so far, and those framed that have not
  // yet left (any thread).
  uint64 GetSentBytes() const { return sent_.load(std::memory_order_relaxed); }
  int64 GetUnsentBytes() const { return unsent_.load(std::memory_order_relaxed); }

 private:
  friend class TcpMsgSocket;
  enum class Step { SendStarted, SendFailed, NothingNow, NothingEver };

  void OnCompletion(IocpPool* pool, bool ok, uint32 bytes, uintptr_t key) override;
  Step FillAndSend();

  TcpMsgSocket* owner_;
  std::atomic<int32> moreToSend_{0};  // kicks not yet answered by the write cycle
  std::atomic<uint64> sent_{0};
  std::atomic<int64> unsent_{0};
  std::atomic<bool> dropped_{false};  // its send's room was taken (TcpMsgSocket::DropSend)
  FrameWriter frames_;
};

class TcpMsgSocket {
 public:
  // Takes the connected socket, which must be associated with the pool.
  TcpMsgSocket(IocpPool* pool, SocketHandle socket, ITcpMsgHandler* handler, const TcpMsgReaderSettings& readerSettings,
               const TcpMsgWriterSettings& writerSettings);
  // Closes the socket and waits for its operations if that was not done,
  // then tells the handler OnSocketDestroyed.
  ~TcpMsgSocket();
  TcpMsgSocket(const TcpMsgSocket&) = delete;
  TcpMsgSocket& operator=(const TcpMsgSocket&) = delete;

  // Starts reading; messages and read errors go to the handler.
  void StartReading();
  // Tells the writer that there is more to send: a write cycle starts unless
  // one runs, which then asks the handler again before it ends. Any thread;
  // never after WaitForOperations has begun (MultiplexedMsgConnection passes
  // kicks through a gate that ensures it).
  void KickWriter();

  // Reading goes on after a held message (kMessageHeld) was read: 0, or the
  // code that ends reading as OnMessage's result would have (operation 20).
  // Any thread, once per held message; never after WaitForOperations has
  // begun (as KickWriter).
  void ResumeReading(int32 error);

  // Closes the socket; the operations in flight complete with errors.
  void CloseHandle();
  // Waits until no operation is in flight (on a pool worker, running the
  // pool's completions meanwhile); the object may then be destroyed. What
  // was framed and not sent is freed then: nothing sends it any more.
  void WaitForOperations();
  void Close() {
    CloseHandle();
    WaitForOperations();
  }

  IocpPool* GetPool() const { return pool_; }
  ITcpMsgHandler* GetHandler() const { return handler_; }
  // Buffer sizes, for tests and statistics (read while the socket is idle).
  int64 GetReceiveBufferSize() const { return reader_.Frames().GetBufferSize(); }
  int64 GetSendBufferSize() const { return writer_.Frames().GetBufferSize(); }

  // Until ClearMessageLimit, frames above n bytes end reading (operation 19,
  // 10040). Before reading starts, or on the reader's thread.
  void SetMessageLimit(int32 n) { reader_.MutableFrames().SetMessageLimit(n); }
  void ClearMessageLimit() { reader_.MutableFrames().ClearMessageLimit(); }
  // Bytes received so far, and the TCP segments the peer's end sent (its
  // acknowledgements and keep-alive answers included); false when the
  // socket is closed or the system does not say. Any thread.
  uint64 GetReceivedBytes() const { return reader_.GetReceivedBytes(); }
  bool GetSegmentsIn(uint32& segments);
  // The peer completed a sync: its frames keep their room in the budget.
  // Any thread.
  void SetTrusted() { reader_.trusted_.store(true); }
  // Bytes that left for the peer so far, and those framed that have not yet
  // left; any thread.
  uint64 GetSentBytes() const { return writer_.GetSentBytes(); }
  int64 GetUnsentBytes() const { return writer_.GetUnsentBytes(); }
  // The bytes the peer acknowledged so far (Sockets.h); false when the
  // socket is closed or the system does not say. Any thread.
  bool GetBytesAcknowledged(uint64& bytes);
  // After reading ended with operation 19 and 10040 (a frame refused for
  // its length): the length the frame announced and the largest accepted.
  // On the reader's thread (inside that report) or once reading ended.
  bool GetRefusedFrame(int32& length, int32& limit) const {
    length = reader_.refusedLength_;
    limit = reader_.refusedLimit_;
    return length >= 0 || limit >= 0;
  }
  // The room of the message being sent was taken for another's
  // (SendBudget), its peer having taken nothing of it for a while
  // (timeToLeaveMs 0) or being that slow: its send ends now and the write
  // cycle reports operation 14 with 10055, traced with the peer's address
  // and why. Any thread; waits for nothing.
  void DropSend(int64 bytes, int64 timeToLeaveMs = 0);

 private:
  friend class TcpMsgReader;
  friend class TcpMsgWriter;

  PendingIoCount io_;  // one for each receive, send or writer packet in flight
  IocpPool* pool_;
  std::mutex socketLock_;  // held around every call that uses socket_
  SocketHandle socket_;    // kNoSocket once closed
  ITcpMsgHandler* handler_;
  bool waited_ = false;
  TcpMsgReader reader_;
  TcpMsgWriter writer_;
};

}  // namespace orvo
