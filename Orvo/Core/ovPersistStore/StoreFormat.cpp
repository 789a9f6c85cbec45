#include "ovPersistStore/StoreFormat.h"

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
