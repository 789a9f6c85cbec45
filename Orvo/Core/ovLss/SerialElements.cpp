/*
 * Stores a serial element as a chain of packets in the log and reads it back as a stream or as one
 * block. SerialElementWriter fills a packet to the end of its segment, links it to an overflow
 * packet in the next one, and enters each finished packet in the packet map and the usage table.
 * The stream reader walks that chain through PacketChainReader, which pins one packet at a time.
 * SeidUse keeps the two sides apart: a seid being read cannot be written or deleted, and one being
 * written or deleted cannot be read.
 */
#include "ovLss/SerialElements.h"

#include <algorithm>
#include <cstring>

#include "ovLss/LSS.h"
#include "ovLss/LssBytes.h"
#include "ovUtils/Exceptions.h"

namespace orvo {

// ---------------------------------------------------------------------------
// SeidUse

std::vector<std::pair<uint64, int32>>::iterator SeidUse::FindReaders(Seid seid) {
  const uint64 v = seid.Value();
  return std::find_if(readers_.begin(), readers_.end(), [v](const auto& r) { return r.first == v; });
}

// The marks and the reader counts share one mutex, so a reader is either counted before
// BeginWrite() or BeginDelete() looks, and makes it return false, or finds the mark here. Only
// Started needs a matching EndRead().
SeidUse::ERead SeidUse::BeginRead(Seid seid) {
  std::lock_guard lock(mutex_);
  if (writing_ == seid) return ERead::BeingWritten;
  if (deleting_ == seid) return ERead::BeingDeleted;
  const auto it = FindReaders(seid);
  if (it != readers_.end())
    ++it->second;
  else
    readers_.emplace_back(seid.Value(), 1);
  return ERead::Started;
}

void SeidUse::EndRead(Seid seid) {
  std::lock_guard lock(mutex_);
  const auto it = FindReaders(seid);
  // A count of 2 drops to 1 and the entry stays; from 1 the entry goes, so its mere presence means
  // that the seid is being read.
  if (it == readers_.end() || --it->second > 0) return;
  *it = readers_.back();
  readers_.pop_back();
}

bool SeidUse::IsBeingRead(Seid seid) {
  std::lock_guard lock(mutex_);
  return FindReaders(seid) != readers_.end();
}

// There is a single slot for the written seid, so callers must not have two writes open; that is
// also why EndWrite() needs no seid.
bool SeidUse::BeginWrite(Seid seid) {
  std::lock_guard lock(mutex_);
  if (FindReaders(seid) != readers_.end()) return false;
  writing_ = seid;
  return true;
}

void SeidUse::EndWrite() {
  std::lock_guard lock(mutex_);
  writing_ = Seid();
}

bool SeidUse::BeginDelete(Seid seid) {
  std::lock_guard lock(mutex_);
  if (FindReaders(seid) != readers_.end()) return false;
  deleting_ = seid;
  return true;
}

void SeidUse::EndDelete() {
  std::lock_guard lock(mutex_);
  deleting_ = Seid();
}

// ---------------------------------------------------------------------------
// PacketChainReader

PacketChainReader::PacketChainReader(LSS& store, PinnedPacket&& head) : store_(store), current_(std::move(head)) {}

bool PacketChainReader::Next() {
  const Seid next = current_.view.next;
  const Seid seid = current_.view.seid;
  // The next packet waits for a buffer: never while holding this one.
  current_.Release();
  if (next.IsZero()) return false;
  if (next.high == 0 || IsMapNodeSeidHigh(next.high))
    throw CorruptLSSException("LSS is corrupt : Next Seid invalid in packet chain");
  if (!guard_) {
    // Every packet lies in a segment of the table, written to the file or not.
    const int64 logBytes = static_cast<int64>(store_.GetSegmentUsage().GetNumSegments()) * store_.GetSegmentSize();
    // Made at the first link, so an element in one packet needs no guard. The product is 64-bit
    // because 4096 segments of 1 MiB already exceed an int32.
    guard_ = std::make_unique<PacketChainGuard>(logBytes);
    guard_->Visit(seid);
  }
  guard_->Visit(next);
  PinnedPacket p;
  if (!store_.PinPacket(next, p)) throw CorruptLSSException("LSS is corrupt : packet missing in chain");
  if (p.view.flags & kPacketHead) throw CorruptLSSException("LSS is corrupt : Packet chain met a head packet");
  current_ = std::move(p);
  return true;
}

PinnedPacket PacketChainReader::TakeCurrent() { return std::move(current_); }

// ---------------------------------------------------------------------------
// SerialElementWriter

void SerialElementWriter::Open(Seid seid) {
  seid_ = seid;
  bytes_ = 0;
  store_.DeleteChain(seid);
  store_.GetSegmentWriter().EnsureRoom(kRoomForElementPacket);
  StartPacket(kPacketHead, seid);
  open_ = true;
}

// packet_ points into the current segment buffer, and FinishPacket() takes the size from the log's
// write offset, so nothing else may append or change the segment until the packet is finished.
void SerialElementWriter::StartPacket(octet flags, Seid seid) {
  SegmentWriter& log = store_.GetSegmentWriter();
  at_ = SegmentLocation{log.GetCurrentSegId(), log.GetWriteOffset()};
  packet_ = log.GetWritePointer();
  packetSeid_ = seid;
  EncodePacketHeader(packet_, flags, seid, -1);  // the size is set when the packet is finished
  log.Advance(kPacketHeaderSize);
}

void SerialElementWriter::FinishPacket(Seid next) {
  SegmentWriter& log = store_.GetSegmentWriter();
  const int32 size = log.GetWriteOffset() - at_.offset - kPacketHeaderSize;
  octet flags = packet_[0];
  if (!next.IsZero()) {
    flags |= kPacketChainContinues;
    octet* trailer = log.GetWritePointer();
    lss::StoreUInt32(trailer, next.low);
    lss::StoreUInt32(trailer + 4, next.high);
    log.Advance(kPacketTrailerSize);
  }
  EncodePacketHeader(packet_, flags, packetSeid_, size);
  store_.GetPacketMap().SetLocation(packetSeid_, at_, {PacketLiveSize(flags, size), next});
  store_.GetSegmentUsage().AddUtilisation(at_.segId, PacketLiveSize(flags, size));
}

// With room for 100, a call for 250 bytes copies 100, finishes the packet with a link and goes on
// with the other 150 in the next segment. When n equals the room, the packet is filled but no
// overflow packet begins yet.
void SerialElementWriter::WriteStream(const void* bytes, ssize32 n) {
  if (!open_) throw ProgrammingErrorException("WriteStream() called on closed stream");
  if (n <= 0) return;
  SegmentWriter& log = store_.GetSegmentWriter();
  const int32 segmentSize = store_.GetSegmentSize();
  const octet* from = static_cast<const octet*>(bytes);
  for (;;) {
    // Eight bytes stay free for a next-packet seid.
    const int32 room = segmentSize - log.GetWriteOffset() - kPacketTrailerSize;
    const uint32 overflowHigh = seid_.high | kOverflowSeidBit;
    if (n > room && IsMapNodeSeidHigh(overflowHigh))
      throw ProgrammingErrorException("WriteStream() : Serial element too large for its seid");
    const int32 k = std::min(n, room);
    std::memcpy(log.GetWritePointer(), from, static_cast<std::size_t>(k));
    log.Advance(k);
    bytes_ += k;
    from += k;
    n -= k;
    if (n == 0) return;
    // Outside the try: if this fails, the packet is still unfinished and Close() can finish it.
    const Seid next = store_.GetPacketMap().AllocateSeid(overflowHigh);
    try {
      FinishPacket(next);
      log.MoveToNextSegment();
      log.EnsureRoom(kRoomForElementPacket);
      StartPacket(0, next);
    } catch (...) {
      // A finished packet is never finished again: the element stays as far
      // as it got, and the writer closes.
      EndWriting();
      throw;
    }
  }
}

// A zero next seid ends the chain without a trailer. EndWriting() runs on failure too, or the seid
// would stay marked and BeginRead() would go on refusing it.
void SerialElementWriter::Close() {
  if (!open_) throw ProgrammingErrorException("Close() called on closed stream");
  try {
    FinishPacket(Seid());
  } catch (...) {
    EndWriting();
    throw;
  }
  EndWriting();
}

void SerialElementWriter::EndWriting() {
  open_ = false;
  packet_ = nullptr;
  store_.GetSeidUse().EndWrite();
}

// ---------------------------------------------------------------------------
// ReadSerialElementStream

ReadSerialElementStream::ReadSerialElementStream(LSS& store, ElementRead&& read, PinnedPacket&& head)
    : read_(std::move(read)),
      chain_(store, std::move(head)),
      unread_(chain_.Current().view.payload),
      unreadCount_(chain_.Current().view.size) {}

// Returns fewer than n bytes only at the end of the element. Packets of 100 and 50 bytes, read 120
// at a time, give 120 and then 30; an empty packet is passed over.
ssize32 ReadSerialElementStream::ReadStream(void* buffer, ssize32 n) {
  ssize32 copied = 0;
  octet* to = static_cast<octet*>(buffer);
  while (copied < n && !ended_) {
    if (unreadCount_ == 0) {
      if (!chain_.Next()) {
        // Keeps later calls from following a packet that Next() has released.
        ended_ = true;
        break;
      }
      unread_ = chain_.Current().view.payload;
      unreadCount_ = chain_.Current().view.size;
      continue;
    }
    const int32 k = std::min(n - copied, unreadCount_);
    std::memcpy(to + copied, unread_, static_cast<std::size_t>(k));
    unread_ += k;
    unreadCount_ -= k;
    copied += k;
  }
  return copied;
}

// The object must come from new and may not be used after this call; deleting it also lets go of
// read_ and the packet chain.
void ReadSerialElementStream::Close() { delete this; }

// ---------------------------------------------------------------------------
// ContiguousSerialElement

ContiguousSerialElement::ContiguousSerialElement(ElementRead&& read, PinnedPacket&& packet)
    : read_(std::move(read)), bytes_(packet.view.payload), size_(packet.view.size), packet_(std::move(packet)) {}

ContiguousSerialElement::ContiguousSerialElement(ElementRead&& read, std::vector<octet> bytes)
    : read_(std::move(read)), owned_(std::move(bytes)) {
  bytes_ = owned_.data();
  size_ = static_cast<int32>(owned_.size());
}

void ContiguousSerialElement::Release() { delete this; }

// The pointer leads into the pinned packet or into owned_, so it is good only until Release().
const octet* ContiguousSerialElement::GetBuffer(int32& size) {
  size = size_;
  return bytes_;
}

}  // namespace orvo
