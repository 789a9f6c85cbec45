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
#include <utility>
#include <vector>

#include "ovLss/LogRecords.h"
#include "ovLss/LogStructuredStore.h"
#include "ovLss/SegmentCache.h"
#include "ovLss/SegmentUsageTable.h"
#include "ovUtils/Streams.h"

namespace orvo {

class LSS;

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
  // Under mutex_: the seid's entry in readers_, or end.
  std::vector<std::pair<uint64, int32>>::iterator FindReaders(Seid seid);

  std::mutex mutex_;
  // Seid and number of readers, for the seids being read: a handful at a
  // time, so a read neither allocates nor searches far.
  std::vector<std::pair<uint64, int32>> readers_;
  Seid writing_;
  Seid deleting_;
};

// A read of an element registered with SeidUse, ended when the guard goes
// or ends it.
class ElementRead {
 public:
  ElementRead() = default;
  // Takes over a read that BeginRead started.
  ElementRead(SeidUse& use, Seid seid) : use_(&use), seid_(seid) {}
  ElementRead(ElementRead&& other) noexcept : use_(std::exchange(other.use_, nullptr)), seid_(other.seid_) {}
  ElementRead& operator=(ElementRead&& other) noexcept {
    if (this != &other) {
      End();
      use_ = std::exchange(other.use_, nullptr);
      seid_ = other.seid_;
    }
    return *this;
  }
  ~ElementRead() { End(); }

  void End() {
    if (use_ != nullptr) std::exchange(use_, nullptr)->EndRead(seid_);
  }

 private:
  SeidUse* use_ = nullptr;
  Seid seid_;
};

// A packet read in place: its segment stays pinned in the cache and
// reserved in the segment usage table until the packet is released or goes.
struct PinnedPacket {
  PacketView view;
  SegmentReservation reservation;
  PinnedSegment segment;

  PinnedPacket() = default;
  PinnedPacket(PinnedPacket&& other) noexcept = default;
  PinnedPacket& operator=(PinnedPacket&& other) noexcept {
    if (this != &other) {
      Release();
      view = other.view;
      reservation = std::move(other.reservation);
      segment = std::move(other.segment);
    }
    return *this;
  }
  ~PinnedPacket() { Release(); }

  bool IsPinned() const { return static_cast<bool>(reservation); }
  // The buffer first, then the reservation that keeps its segment.
  void Release() {
    segment.Release();
    reservation.Release();
  }
};

// Follows the packets of one element from its head.
class PacketChainReader {
 public:
  // Takes over the pins of the head packet.
  PacketChainReader(LSS& store, PinnedPacket&& head);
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
  // Takes over the read and the head packet's pins.
  ReadSerialElementStream(LSS& store, ElementRead&& read, PinnedPacket&& head);

  ssize32 ReadStream(void* buffer, ssize32 n) override;
  void Close() override;

 private:
  ~ReadSerialElementStream() override = default;

  ElementRead read_;  // ends after the pins go
  PacketChainReader chain_;
  const octet* unread_;
  int32 unreadCount_;
  bool ended_ = false;
};

// The buffer that ReadContiguousSerialElement returns: the payload inside
// the pinned segment for an element of one packet, else a copy.
class ContiguousSerialElement final : public IContiguousSerialElement {
 public:
  // Takes over the read, and the packet's pins or the copy.
  ContiguousSerialElement(ElementRead&& read, PinnedPacket&& packet);
  ContiguousSerialElement(ElementRead&& read, std::vector<octet> bytes);

  void Release() override;
  const octet* GetBuffer(int32& size) override;

 private:
  ~ContiguousSerialElement() = default;

  ElementRead read_;  // ends after the pins go
  const octet* bytes_;
  int32 size_;
  PinnedPacket packet_;       // pinned when the bytes lie in its segment
  std::vector<octet> owned_;  // else the copy
};

}  // namespace orvo
