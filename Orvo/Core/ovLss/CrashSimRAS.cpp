/*
 * Simulates a file in memory whose history can be replayed. Changes to the file go through Record,
 * which applies an operation to the current image and appends it to a list, all under one mutex.
 * The crash images start from the file as it was before the first operation, replay a prefix on a
 * copy, and differ in how they treat its tail: applied whole, its last write cut short, or
 * everything after the last sync kept at random.
 */
#include "ovLss/CrashSimRAS.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>

#include "ovLss/LssBytes.h"
#include "ovLss/LssFormat.h"
#include "ovUtils/Exceptions.h"

namespace orvo {

namespace {

constexpr const char* kPath = "crashsim";

void Place(CrashSimRAS::Image& image, int64 offset, const octet* bytes, int64 n) {
  // resize fills a gap between the old end and the offset with zeros, and the copy then stays
  // inside the buffer.
  if (static_cast<int64>(image.size()) < offset + n) image.resize(static_cast<std::size_t>(offset + n));
  std::memcpy(image.data() + offset, bytes, static_cast<std::size_t>(n));
}

// The part of a write that lies inside the file's length: a file store
// grows its file before it writes past the end, and a write whose growth a
// power loss took leaves nothing past the length the file kept.
void PlaceInside(CrashSimRAS::Image& image, int64 offset, const octet* bytes, int64 n) {
  // A write that starts past the end gives a negative count: 1000 bytes of image and offset 1024
  // make -24, and nothing is copied.
  const int64 inside = std::min<int64>(n, static_cast<int64>(image.size()) - offset);
  if (inside > 0) std::memcpy(image.data() + offset, bytes, static_cast<std::size_t>(inside));
}

}  // namespace

CrashSimRAS::CrashSimRAS(Image base, int64 growthStep)
    : image_(std::move(base)), growthStep_(growthStep) {}

void CrashSimRAS::Record(Op op) {
  if (ops_.empty()) base_ = image_;  // the file before the first recorded change
  // Applying comes before the move below, which takes the data out of op.
  Apply(image_, op);
  ops_.push_back(std::move(op));
}

void CrashSimRAS::Read(void* buffer, int64 offset, int32 n) {
  if (offset < 0 || n < 0) throw FileException(EINVAL, kPath);
  std::lock_guard lock(mutex_);
  auto* out = static_cast<octet*>(buffer);
  int64 size = static_cast<int64>(image_.size());
  // In a 1000-byte image, a read of 512 bytes at 900 copies 100 and zeroes the other 412.
  int64 avail = offset >= size ? 0 : std::min<int64>(n, size - offset);
  if (avail > 0) std::memcpy(out, image_.data() + offset, static_cast<std::size_t>(avail));
  std::memset(out + avail, 0, static_cast<std::size_t>(n - avail));
}

void CrashSimRAS::Write(const void* buffer, int64 offset, int32 n) {
  if (offset < 0 || n < 0) throw FileException(EINVAL, kPath);
  std::lock_guard lock(mutex_);
  if (!writable_) return;
  // The growth is an operation of its own, recorded ahead of the write, so that a simulated power
  // loss can keep one and drop the other.
  if (offset + n > static_cast<int64>(image_.size())) Record({EOp::Resize, 0, lss::RoundUp(offset + n, growthStep_), {}});
  const auto* bytes = static_cast<const octet*>(buffer);
  Record({EOp::Write, offset, n, std::vector<octet>(bytes, bytes + n)});
}

int64 CrashSimRAS::GetSize() {
  std::lock_guard lock(mutex_);
  return static_cast<int64>(image_.size());
}

void CrashSimRAS::SetSize(int64 size) {
  std::lock_guard lock(mutex_);
  // This call only shrinks the file: a size at or above the present length is ignored, which
  // leaves growth to Write.
  if (!writable_ || size < 0 || size >= static_cast<int64>(image_.size())) return;
  Record({EOp::Resize, 0, size, {}});
}

void CrashSimRAS::DisableWrites() {
  std::lock_guard lock(mutex_);
  writable_ = false;
}

void CrashSimRAS::Sync() {
  std::lock_guard lock(mutex_);
  // A sync changes no bytes; its place in the record is what DurablePrefix looks for.
  if (writable_) Record({EOp::Sync, 0, 0, {}});
}

CrashSimRAS::Image CrashSimRAS::GetImage() const {
  std::lock_guard lock(mutex_);
  return image_;
}

std::size_t CrashSimRAS::GetNumOps() const {
  std::lock_guard lock(mutex_);
  return ops_.size();
}

CrashSimRAS::OpInfo CrashSimRAS::GetOp(std::size_t index) const {
  std::lock_guard lock(mutex_);
  const Op& op = ops_.at(index);
  return {op.kind, op.offset, op.size};
}

int32 CrashSimRAS::GetNumSectors(std::size_t index) const {
  std::lock_guard lock(mutex_);
  const Op& op = ops_.at(index);
  if (op.kind != EOp::Write || op.size == 0) return 0;
  // With 512-byte sectors, 600 bytes at offset 500 end at byte 1099 and touch sectors 0 to 2, so
  // the write has three pieces.
  int64 first = op.offset / kSectorSize;
  int64 last = (op.offset + op.size - 1) / kSectorSize;
  return static_cast<int32>(last - first + 1);
}

template <class Keep>
void CrashSimRAS::ApplyWrite(Image& image, const Op& op, Keep&& keep, bool insideOnly) {
  int32 piece = 0;
  for (int64 at = op.offset, end = op.offset + op.size; at < end; ++piece) {
    // Pieces end at sector boundaries of the file, not of the write: 600 bytes at offset 500 split
    // into 12, 512 and 76. They are numbered from 0 in the order GetNumSectors counts them.
    int64 next = std::min(end, (at / kSectorSize + 1) * kSectorSize);
    if (keep(piece)) (insideOnly ? PlaceInside : Place)(image, at, op.data.data() + (at - op.offset), next - at);
    at = next;
  }
}

void CrashSimRAS::Apply(Image& image, const Op& op) {
  switch (op.kind) {
    case EOp::Write: ApplyWrite(image, op, [](int32) { return true; }); break;
    case EOp::Resize: image.resize(static_cast<std::size_t>(op.size)); break;
    case EOp::Sync: break;
  }
}

CrashSimRAS::Image CrashSimRAS::Replay(std::size_t count) const {
  if (count > ops_.size()) throw std::out_of_range("CrashSimRAS: more operations than recorded");
  // base_ is filled by the first Record, so until then the current image is the starting point.
  Image image = ops_.empty() ? image_ : base_;
  for (std::size_t i = 0; i < count; ++i) Apply(image, ops_[i]);
  return image;
}

CrashSimRAS::Image CrashSimRAS::ImageAfter(std::size_t count) const {
  std::lock_guard lock(mutex_);
  return Replay(count);
}

CrashSimRAS::Image CrashSimRAS::TornImageAfter(std::size_t count, int32 keptSectors) const {
  std::lock_guard lock(mutex_);
  // count is unsigned, so count - 1 would wrap around at 0.
  if (count == 0) return Replay(0);
  Image image = Replay(count - 1);
  const Op& last = ops_[count - 1];
  // Only a write can be torn; a resize or sync takes effect whole. With keptSectors 0 the write is
  // lost entirely.
  if (last.kind == EOp::Write)
    ApplyWrite(image, last, [&](int32 piece) { return piece < keptSectors; });
  else
    Apply(image, last);
  return image;
}

std::size_t CrashSimRAS::DurablePrefix(std::size_t count) const {
  std::lock_guard lock(mutex_);
  count = std::min(count, ops_.size());
  // The result is a count, not an index: for write, sync, write and a count of 3, the sync at
  // index 1 gives 2.
  for (std::size_t i = count; i > 0; --i)
    if (ops_[i - 1].kind == EOp::Sync) return i;
  return 0;
}

CrashSimRAS::Image CrashSimRAS::PowerLossImageAfter(std::size_t count, uint64 seed) const {
  // DurablePrefix takes the mutex itself, and std::mutex is not recursive, so this call must come
  // before the lock.
  std::size_t durable = DurablePrefix(count);
  std::lock_guard lock(mutex_);
  if (count > ops_.size()) throw std::out_of_range("CrashSimRAS: more operations than recorded");
  Image image = Replay(durable);
  // The generator's sequence is fixed by its seed, so the same record, count and seed rebuild the
  // same image. Adding or reordering draws would change the image that a seed stands for.
  std::mt19937_64 draw(seed);
  // No sync is left in this range, so the else branch below meets only resizes.
  for (std::size_t i = durable; i < count; ++i) {
    const Op& op = ops_[i];
    if (op.kind == EOp::Write)
      ApplyWrite(image, op, [&](int32) { return (draw() & 1) != 0; }, true);
    else if ((draw() & 1) != 0)
      Apply(image, op);
  }
  return image;
}

}  // namespace orvo
