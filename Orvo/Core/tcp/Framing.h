// Length-framed messages: each frame is a signed 32-bit little-endian
// payload length N (not counting itself) followed by N bytes.
//
// `FrameReader` keeps the receive buffer and cuts complete frames out of the
// bytes received into it; `FrameWriter` keeps the send buffer and frames the
// messages of a handler into it. Both are plain buffers without I/O, so they
// can be fed directly.
#pragma once

#include "ovUtils/BasicTypes.h"
#include "tcp/FrameBudget.h"

namespace orvo {

struct TcpMsgReaderSettings {
  int32 initialBufferSize = 16384;  // receive buffer at start
  int32 maxMessageSize = 67108864;  // largest accepted N (64 MiB)
  int32 maxReadSize = 262144;       // most bytes asked of one receive
};

struct TcpMsgWriterSettings {
  int32 compactThreshold = 128;     // unsent bytes below which the buffer is compacted after a send
  int32 fillTarget = 4096;          // keep framing messages while fewer bytes are buffered
  int32 initialBufferSize = 8192;   // send buffer at start and after shrinking
  int32 shrinkAfterBytes = 1048576; // bytes sent after a growth before shrinking back
  int32 maxSendSize = 65536;        // most bytes given to one send
};

// A byte buffer from malloc, so that growing a large one can remap it
// instead of copying.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ~ByteBuffer();
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  octet* Data() const { return data_; }
  int64 Size() const { return size_; }
  // A new buffer of n zero bytes.
  void Allocate(int64 n);
  // Resizes, keeping the first min(old, n) bytes; raises std::bad_alloc.
  void Resize(int64 n);
  void Swap(ByteBuffer& other) noexcept {
    octet* d = data_;
    data_ = other.data_;
    other.data_ = d;
    const int64 s = size_;
    size_ = other.size_;
    other.size_ = s;
  }

 private:
  octet* data_ = nullptr;
  int64 size_ = 0;
};

class FrameReader {
 public:
  enum class Parse { Message, Empty, NeedMore, BadSize, OverBudget };

  // A buffer that grew to more than this many times its start size goes
  // back to its start size once the frame that needed it is consumed.
  static constexpr int64 kShrinkFactor = 4;

  // The buffer starts with max(4, initialBufferSize) bytes. Its bytes beyond
  // that are taken from the budget, when one is given, while they are held;
  // through the holder, when one is given, the budget may take them back
  // for another reader's frame (FrameBudget), whereupon every growth is
  // refused (OverBudget).
  explicit FrameReader(const TcpMsgReaderSettings& settings, FrameBudget* budget = nullptr,
                       FrameBudget::Holder* holder = nullptr);
  ~FrameReader();
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;

  // Where the next receive puts its bytes and how many it may ask for
  // (always at least 1 after ParseNextFrame gave Empty or NeedMore).
  octet* ReceivePosition() const { return buffer_.Data() + writePos_; }
  int32 ReceiveSize() const;
  // n bytes arrived at ReceivePosition().
  void Received(int32 n) { writePos_ += n; }

  // The next complete frame's payload, valid until the next call; Empty when
  // nothing is buffered, NeedMore when a frame is incomplete, BadSize for a
  // length below 0 or above the largest accepted (maxMessageSize, or the
  // lower limit set), OverBudget when the frame needs more room than the
  // budget has left.
  //
  // The buffer grows only for a frame that does not fit, and only as far as
  // the bytes received allow: to at most maxReadSize beyond the frame's bytes
  // in it, and to exactly N + 4 once those reach that far. So a peer's
  // length alone never reserves memory. A buffer grown past kShrinkFactor
  // times its start size shrinks back at the next call once the bytes left
  // fit its start size.
  Parse ParseNextFrame(const octet*& data, int32& size);

  // Accepts frames of at most n bytes (never more than maxMessageSize) from
  // the next length read on, until ClearMessageLimit.
  void SetMessageLimit(int32 n);
  void ClearMessageLimit() { limit_ = settings_.maxMessageSize; }

  // Whether received bytes of an unfinished frame are buffered.
  bool HasPartialFrame() const { return readPos_ != writePos_; }
  // After BadSize: the length the refused frame's header gives.
  int32 RefusedLength() const;
  // The largest length accepted now.
  int32 GetMessageLimit() const { return limit_; }
  int64 GetBufferSize() const { return buffer_.Size(); }
  // The bytes taken from the budget.
  int64 GetBudgetTaken() const { return taken_; }

 private:
  // Makes the buffer n bytes, keeping the unparsed bytes at its start;
  // false when the budget refuses the growth.
  bool Rebuffer(int64 n);

  TcpMsgReaderSettings settings_;
  FrameBudget* budget_;
  FrameBudget::Holder* holder_;
  ByteBuffer buffer_;
  int64 writePos_ = 0;  // end of the received bytes
  int64 readPos_ = 0;   // start of the unparsed bytes
  int32 msgSize_ = -1;  // length of the frame whose header is parsed, or -1
  int32 limit_;         // largest accepted length now
  int64 taken_ = 0;     // bytes of the buffer beyond its start size, taken from the budget
};

class ITcpMsgHandler;

class FrameWriter {
 public:
  enum class Fill { Ready, NothingNow, NothingEver };

  explicit FrameWriter(const TcpMsgWriterSettings& settings);

  // Frames the handler's messages while fewer than fillTarget bytes are
  // buffered. Ready when bytes wait to be sent; otherwise the handler's last
  // answer says whether it has nothing now (-1) or nothing ever (-2).
  Fill FillFrom(ITcpMsgHandler& handler);
  // The bytes of the next send: at most maxSendSize.
  const octet* SendData() const { return buffer_.Data() + sendPos_; }
  int32 SendSize() const;
  // n bytes of the last send went out.
  void Advance(int32 n);

  int64 GetBufferSize() const { return buffer_.Size(); }
  int64 GetUnsentSize() const { return fillEnd_ - sendPos_; }

  // Throws away what was framed and frees the buffer (nothing will be sent
  // any more); a later fill allocates again.
  void Discard();

 private:
  void Reserve(int64 n);

  TcpMsgWriterSettings settings_;
  ByteBuffer buffer_;
  int64 sendPos_ = 0;   // start of the unsent bytes
  int64 fillEnd_ = 0;   // end of the framed bytes
  int64 shrinkCountdown_ = -1;
};

}  // namespace orvo
