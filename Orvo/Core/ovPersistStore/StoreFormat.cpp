/*
 * Encodes OIDs for stored elements and manages an ElementBatch's buffer. Operations refer to
 * serialised bytes by offset, so the buffer may move until WriteTo replays them. Clear and Prepare
 * share the record of which buffer had its pages written.
 */
#include "ovPersistStore/StoreFormat.h"

#include <algorithm>

#include "ovLss/LogStructuredStore.h"

namespace orvo {

void WriteOidAsPref(Archive& ar, OID oid) {
  // A zero high part is the whole encoding: low is dropped, and the reader must make the same
  // test.
  ar.WriteCompactUInt32(oid.high);
  if (oid.high != 0) ar.WriteCompactUInt32(oid.low);
}

InputArchive ReadOidAsPref(InputArchive in, OID& oid) {
  oid = OID{};
  in = DecodeCompactUInt32(in, oid.high);
  if (oid.high != 0) in = DecodeCompactUInt32(in, oid.low);
  return in;
}

void WriteOidList(Archive& ar, const std::vector<OID>& oids) {
  ar.WriteCompactUInt32(static_cast<uint32>(oids.size()));
  for (const OID& oid : oids) WriteOidAsPref(ar, oid);
}

InputArchive ReadOidList(InputArchive in, std::vector<OID>& oids) {
  uint32 count = 0;
  in = DecodeCount(in, count);  // an OID takes a byte at least
  // Filled aside, so a decode that throws leaves the caller's list unchanged.
  std::vector<OID> read(count);
  for (OID& oid : read) in = ReadOidAsPref(in, oid);
  oids.swap(read);
  return in;
}

void ElementBatch::Clear() {
  if (bytes_.capacity() > std::max(kKeptBytes, prepared_)) {
    decltype(bytes_)().swap(bytes_);
    std::vector<Op>().swap(ops_);
    // A later allocation may land at this address with unwritten pages, so the record goes with
    // the buffer.
    touchedAt_ = nullptr;
    touched_ = 0;
  }
  bytes_.clear();
  ops_.clear();
}

void ElementBatch::Prepare(size_t bytes) {
  // Set first, because Clear weighs the capacity against it.
  prepared_ = bytes;
  Clear();
  if (bytes == 0 || (bytes_.data() == touchedAt_ && bytes <= touched_)) return;  // written before
  // (resize writes every byte; clear keeps the capacity.)
  bytes_.resize(bytes);
  bytes_.clear();
  touchedAt_ = bytes_.data();
  touched_ = bytes;
}

// With operations A, B, C, A and from = 3, B, C, A remain. Dropped operations leave their bytes in
// bytes_, so the other offsets still hold.
void ElementBatch::DropWrittenAgain(size_t from) {
  if (from >= ops_.size()) return;
  std::vector<OID> again;
  again.reserve(ops_.size() - from);
  for (size_t i = from; i < ops_.size(); ++i) again.push_back(ops_[i].oid);
  std::sort(again.begin(), again.end());
  const auto end = std::remove_if(ops_.begin(), ops_.begin() + static_cast<std::ptrdiff_t>(from), [&](const Op& op) {
    return std::binary_search(again.begin(), again.end(), op.oid);
  });
  ops_.erase(end, ops_.begin() + static_cast<std::ptrdiff_t>(from));
}

void ElementBatch::WriteTo(ILssTransaction& txn) const {
  for (const Op& op : ops_) {
    if (op.deletion) {
      txn.DeleteSerialElement(op.oid.low, op.oid.high);
      continue;
    }
    ICloseableOutputStream* out = txn.WriteSerialElement(op.oid.low, op.oid.high);
    out->WriteStream(bytes_.data() + op.offset, static_cast<ssize32>(op.size));
    out->Close();
  }
}

}  // namespace orvo
