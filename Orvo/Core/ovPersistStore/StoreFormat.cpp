#include "ovPersistStore/StoreFormat.h"

#include <algorithm>

#include "ovLss/LogStructuredStore.h"

namespace orvo {

void WriteOidAsPref(Archive& ar, OID oid) {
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
  std::vector<OID> read(count);
  for (OID& oid : read) in = ReadOidAsPref(in, oid);
  oids.swap(read);
  return in;
}

void ByteVectorSink::WriteStream(const void* bytes, ssize32 n) {
  if (n <= 0) return;
  const auto* p = static_cast<const octet*>(bytes);
  bytes_.insert(bytes_.end(), p, p + n);
}

void ElementBatch::Clear() {
  if (bytes_.capacity() > kKeptBytes) {
    std::vector<octet>().swap(bytes_);
    std::vector<Op>().swap(ops_);
  }
  bytes_.clear();
  ops_.clear();
}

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
