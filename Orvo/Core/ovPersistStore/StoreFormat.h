// Pieces shared by the writers and readers of the store's own elements
// (root metadata, registry, roots, deletion states) and of object records.
#pragma once

#include <utility>
#include <vector>

#include "ovLss/LogStructuredStore.h"
#include "ovPersistStore/ElementGate.h"
#include "ovPersistStore/Oid.h"
#include "ovUtils/Archive.h"
#include "ovUtils/MappedMemory.h"
#include "ovUtils/Streams.h"

namespace orvo {

// An OID in the form of a persistent reference, without the thread's or
// the archive's OidHigh hooks: stored bytes hold the store's own OID spaces.
void WriteOidAsPref(Archive& ar, OID oid);
InputArchive ReadOidAsPref(InputArchive in, OID& oid);

// A list of OIDs: a compact count, then each OID as a reference. Reading
// checks the count against the bytes left and replaces the list.
void WriteOidList(Archive& ar, const std::vector<OID>& oids);
InputArchive ReadOidList(InputArchive in, std::vector<OID>& oids);

// A table of names with their OIDs (a space's roots, the registry of
// spaces): a compact count, then each name and its OID as a reference.
// The writer writes the entries of `table` (a map from names) for which
// oidOf(value, oid) gives true, in the map's order. The reader checks the
// count against the bytes left (a name's length and an OID take a byte
// each at least), then calls add(name, oid) for each entry as it is read.
template <class Map, class OidOf>
void WriteNamedOids(Archive& ar, const Map& table, OidOf&& oidOf) {
  uint32 count = 0;
  OID oid;
  for (const auto& [name, value] : table) count += oidOf(value, oid) ? 1 : 0;
  ar.WriteCompactUInt32(count);
  for (const auto& [name, value] : table) {
    if (!oidOf(value, oid)) continue;
    SerialiseXString(ar, name);
    WriteOidAsPref(ar, oid);
  }
}
template <class Add>
InputArchive ReadNamedOids(InputArchive in, Add&& add) {
  uint32 count = 0;
  in = DecodeCount(in, count, 2);
  for (uint32 i = 0; i < count; ++i) {
    xstring name;
    in = ReadXStringFromMemory(in, name);
    OID oid;
    in = ReadOidAsPref(in, oid);
    add(std::move(name), oid);
  }
  return in;
}

// Reads the element with read(InputArchive) while the store holds it,
// passing the gate; false when there is no such element.
template <class F>
bool ReadStoredElement(ILogStructuredStore& lss, ElementGate& gate, OID oid, F&& read) {
  const ElementGate::Reading reading = gate.BeginRead(oid);
  IContiguousSerialElement* e = lss.ReadContiguousSerialElement(oid.low, oid.high);
  if (e == nullptr) return false;
  struct Release {
    IContiguousSerialElement* e;
    ~Release() { e->Release(); }
  } release{e};
  int32 size = 0;
  const octet* bytes = e->GetBuffer(size);
  read(InputArchive(bytes, size));
  return true;
}

// An output stream that appends to a byte vector.
template <class Bytes>
class BasicByteVectorSink final : public IOutputStream {
 public:
  explicit BasicByteVectorSink(Bytes& bytes) : bytes_(bytes) {}
  void WriteStream(const void* bytes, ssize32 n) override {
    if (n <= 0) return;
    const auto* p = static_cast<const octet*>(bytes);
    bytes_.insert(bytes_.end(), p, p + n);
  }
  void Flush() override {}

 private:
  Bytes& bytes_;
};
using ByteVectorSink = BasicByteVectorSink<std::vector<octet>>;

// The elements one store transaction writes and deletes, serialised in
// memory before the transaction opens: the store file has no abort, so an
// element whose serialisation fails must not be half written into it.
class ElementBatch {
 public:
  ElementBatch() : sink_(bytes_) {}
  ElementBatch(const ElementBatch&) = delete;
  ElementBatch& operator=(const ElementBatch&) = delete;

  // Serialises one element with write(Archive&). When write throws, the
  // batch is left as it was before the call.
  template <class F>
  void Add(OID oid, F&& write) {
    const size_t start = bytes_.size();
    try {
      Archive ar(&sink_);
      write(ar);
      ar.Flush();
    } catch (...) {
      bytes_.resize(start);
      throw;
    }
    ops_.push_back(Op{oid, start, bytes_.size() - start, false});
  }
  void AddDeletion(OID oid) { ops_.push_back(Op{oid, 0, 0, true}); }

  // Empties the batch. It keeps its room for the next elements unless that
  // is more than kKeptBytes and more than the last Prepare asked for.
  void Clear();
  // Empties the batch and makes room for `bytes`, its pages written once,
  // so that elements serialised into it later (under a lock others wait
  // for) neither move the bytes nor touch memory the system has yet to
  // map: a page touched for the first time costs a fault, and an element
  // of megabytes thousands of them. The room is kept by Clear from then on.
  void Prepare(size_t bytes);
  size_t ByteCount() const { return bytes_.size(); }
  size_t ByteCapacity() const { return bytes_.capacity(); }
  // Room for n more elements of about that many bytes in all.
  void Reserve(size_t n, size_t bytes) {
    ops_.reserve(ops_.size() + n);
    bytes_.reserve(bytes_.size() + bytes);
  }

  // Drops the elements added before the `from`-th that are written or
  // deleted again from there on.
  void DropWrittenAgain(size_t from);

  bool IsEmpty() const { return ops_.empty(); }
  size_t GetCount() const { return ops_.size(); }
  // f(OID) for each element written or deleted, in order.
  template <class F>
  void ForEachOid(F&& f) const {
    for (const Op& op : ops_) f(op.oid);
  }
  // Writes and deletes the elements, in the order they were added.
  void WriteTo(ILssTransaction& txn) const;

 private:
  struct Op {
    OID oid;
    size_t offset;
    size_t size;
    bool deletion;
  };

  static constexpr size_t kKeptBytes = size_t{16} << 20;

  // (Mapped once large: see MappedMemory.h.)
  std::vector<octet, MappedAllocator<octet>> bytes_;
  size_t prepared_ = 0;  // the room the last Prepare asked for
  // The room whose pages Prepare wrote, while the bytes are where they were.
  const octet* touchedAt_ = nullptr;
  size_t touched_ = 0;
  BasicByteVectorSink<std::vector<octet, MappedAllocator<octet>>> sink_;
  std::vector<Op> ops_;
};

}  // namespace orvo
