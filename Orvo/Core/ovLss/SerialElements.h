// Serial elements in the log. An element is the concatenation of the
// payloads of its head packet (flag 0x40, the element's own seid) and of the
// overflow packets reached through the next-packet seids that end each
// packet but the last (flag 0x80). The transaction's SerialElementWriter
// streams an element into packets at the tail of the log; readers follow the
// chain through the packet map, holding each packet's segment pinned in the
// cache and reserved in the segment usage table while they use it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "ovLss/LogRecords.h"
#include "ovLss/LogStructuredStore.h"
#include "ovUtils/Streams.h"

namespace orvo {

class LSS;
class SegmentBuffer;

// Which seids the transaction's writer and the readers are using. A seid is
// free, being written or deleted by the transaction, or being read by any
// number of readers: writing and deleting refuse a seid being read, reading
// refuses the seid being written and finds no element while it is being
// deleted (readers never wait for the transaction, which may itself be
// waiting for a segment buffer that they hold).
class SeidUse {
 public:
  enum class ERead { Started, BeingWritten, BeingDeleted };
  ERead BeginRead(Seid seid);
  void EndRead(Seid seid);
  bool IsBeingRead(Seid seid);

  // False when the seid is being read.
  bool BeginWrite(Seid seid);
  void EndWrite();

  // False when the seid is being read.
  bool BeginDelete(Seid seid);
  void EndDelete();

 private:
  std::mutex mutex_;
  std::map<uint64, int32> readers_;  // seid -> number of readers
  Seid writing_;
  Seid deleting_;
};

// A packet read in place: its segment stays pinned in the cache and
// reserved in the segment usage table until it is released.
struct PinnedPacket {
  PacketView view;
  int32 reservedSegId = 0;  // the segment reserved in the segment usage table
  SegmentBuffer* buffer = nullptr;

  bool IsPinned() const { return reservedSegId != 0; }
};

// Follows the packets of one element from its head.
class PacketChainReader {
 public:
  // Takes over the pins of the head packet.
  PacketChainReader(LSS& store, const PinnedPacket& head);
  ~PacketChainReader();
  PacketChainReader(const PacketChainReader&) = delete;
  PacketChainReader& operator=(const PacketChainReader&) = delete;

  const PinnedPacket& Current() const { return current_; }
  // Moves to the next packet, releasing the current one; false (with
  // nothing pinned) when the element ends. Damage raises
  // CorruptLSSException.
  bool Next();
  // Gives the current packet's pins to the caller.
  PinnedPacket TakeCurrent();

 private:
  LSS& store_;
  PinnedPacket current_;
  std::unique_ptr<PacketChainGuard> guard_;  // made at the first step
};

// Streams the bytes of one element into packets at the tail of the log.
// Used only by the transaction's thread, which holds the segment writer
// mutex throughout.
class SerialElementWriter final : public ICloseableOutputStream {
 public:
  explicit SerialElementWriter(LSS& store) : store_(store) {}

  // Deletes the seid's element and starts its head packet.
  void Open(Seid seid);
  bool IsOpen() const { return open_; }
  // The seid being written (zero when closed).
  Seid GetSeid() const { return open_ ? seid_ : Seid(); }

  void WriteStream(const void* bytes, ssize32 n) override;
  void Flush() override {}
  // Finishes the last packet.
  void Close() override;

 private:
  void StartPacket(octet flags, Seid seid);
  // Sets the size, appends the next-packet seid when there is one and
  // records the packet in the packet map and the segment usage table.
  void FinishPacket(Seid next);
  // Closes the writer and frees its seid for readers.
  void EndWriting();

  LSS& store_;
  bool open_ = false;
  SegmentLocation at_;  // the current packet
  Seid packetSeid_;
  octet* packet_ = nullptr;
  int64 bytes_ = 0;  // written to the element
  Seid seid_;        // the element's
};

// The stream that ReadSerialElement returns; Close destroys it.
class ReadSerialElementStream final : public ICloseableInputStream {
 public:
  ReadSerialElementStream(LSS& store, Seid seid, const PinnedPacket& head);

  ssize32 ReadStream(void* buffer, ssize32 n) override;
  void Close() override;

 private:
  ~ReadSerialElementStream() override;

  LSS& store_;
  Seid seid_;
  PacketChainReader chain_;
  const octet* unread_;
  int32 unreadCount_;
  bool ended_ = false;
};

// The buffer that ReadContiguousSerialElement returns: the payload inside
// the pinned segment for an element of one packet, else a copy.
class ContiguousSerialElement final : public IContiguousSerialElement {
 public:
  ContiguousSerialElement(LSS& store, Seid seid, const PinnedPacket& packet);
  ContiguousSerialElement(LSS& store, Seid seid, std::vector<octet> bytes);

  void Release() override;
  const octet* GetBuffer(int32& size) override;

 private:
  ~ContiguousSerialElement();

  LSS& store_;
  Seid seid_;
  const octet* bytes_;
  int32 size_;
  PinnedPacket packet_;       // pinned when the bytes lie in its segment
  std::vector<octet> owned_;  // else the copy
};

}  // namespace orvo
