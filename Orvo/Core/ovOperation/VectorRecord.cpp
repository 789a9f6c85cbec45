/*
 * Encodes the insertion and deletion runs of a vector field into an archive, with the element
 * values that go along, and decodes them again. On the wire a run names its site through a cache
 * of SiteIds that both ends must step through in the same order. A reader checks the order and the
 * int32 range of the runs while decoding, and gives them as indices into the record's own site
 * list; a second step turns these into the local site map's numbers. Values travel as plain bytes
 * or element by element through the field's byte code, depending on the element type.
 */
#include "ovOperation/VectorRecord.h"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "ovOperation/DeltaValueCoder.h"
#include "ovOperation/SiteIdMap.h"
#include "ovUtils/Exceptions.h"

namespace orvo {

namespace {

constexpr uint32 kInt32MaxUnsigned = static_cast<uint32>(std::numeric_limits<int32>::max());

// Writes runs' sites through the cache, asking the site map (and its
// mutex) and the cache once for each stretch of runs of one site: the same
// site again is the same cache slot, the most recent one, which a
// reference leaves as it is.
class SiteWriter {
 public:
  SiteWriter(SiteIdCache& cache, const SiteIdMap& sites) : cache_(cache), sites_(sites) {}
  // Site numbers are local to this replica, so the SiteId itself has to be looked up for the wire.
  // The shortcut holds only while nothing else references the cache between two calls, since it
  // relies on the last slot still being the most recent one.
  void Write(Archive& ar, int32 s) {
    if (slot_ != 0 && s == last_) {
      ar.WriteByte(slot_);
      return;
    }
    SiteId id;
    if (!sites_.GetSiteId(s, id)) throw ProgrammingErrorException("A vector run names a site the site map does not know");
    WriteCachedSiteId(ar, cache_, id);
    // Looked up after the write, once the cache holds the site. The byte is the cache index plus
    // one, index 3 giving 4, so that 0 stays free to mean that there is no slot to repeat.
    slot_ = static_cast<octet>(cache_.Find(id) + 1);
    last_ = s;
  }

 private:
  SiteIdCache& cache_;
  const SiteIdMap& sites_;
  octet slot_ = 0;  // the slot byte of the site before, 0 for none
  int32 last_ = 0;
};

// The values must not be negative: -1 would go out as 4294967295, which the reading side refuses
// as beyond the int32 range.
void WriteUInt(Archive& ar, int32 v) { ar.WriteCompactUInt32(static_cast<uint32>(v)); }

// Writes the numbers of a run in one piece.
template <std::size_t N>
void WriteNumbers(Archive& ar, const int32 (&numbers)[N]) {
  // Sized for the longest encoding of each number, so the encoder needs no bounds check inside the
  // loop and the archive is called once per run.
  octet bytes[N * kMaxCompactUInt32Size];
  octet* end = bytes;
  for (const int32 v : numbers) end = EncodeCompactUInt32(end, static_cast<uint32>(v));
  ar.WriteBuffer(bytes, static_cast<std::size_t>(end - bytes));
}

InputArchive ReadInt(InputArchive in, int32& v) {
  uint32 u;
  in = DecodeCompactUInt32(in, u);
  if (u > kInt32MaxUnsigned) ThrowDeserialisationException("A vector record's number is beyond the int32 range");
  v = static_cast<int32>(u);
  return in;
}

// Runs of one list ascend without overlapping: end holds the end of the
// previous run.
void CheckRun(int32 position, int32 count, int64& end) {
  // Runs may touch but not overlap: after a run at 4 of 3 elements end is 7, so the next may start
  // at 7 but not at 6. The sum is taken in 64 bits, so a large position and count cannot wrap
  // before the range test.
  if (count < 1) ThrowDeserialisationException("A vector run of no elements");
  if (position < end) ThrowDeserialisationException("Vector runs out of order or overlapping");
  end = int64{position} + count;
  if (end > std::numeric_limits<int32>::max()) ThrowDeserialisationException("A vector run ends beyond int32");
}

}  // namespace

// The order of the fields is the wire format: the next sequence number, the number of runs, then
// per run its site, GSN, position, count and sequence number. ReadInsertions takes them in exactly
// this order, so both must change together.
void WriteInsertionRecordRuns(Archive& ar, SiteIdCache& cache, const SiteIdMap& sites, int32 nextSeq,
                              std::span<const InsertionRunValue> insertions) {
  WriteUInt(ar, nextSeq);
  ar.WriteCompactUInt32(static_cast<uint32>(insertions.size()));
  SiteWriter site(cache, sites);
  for (const InsertionRunValue& r : insertions) {
    site.Write(ar, r.site);
    WriteNumbers(ar, {r.gsn, r.position, r.count, r.seq});
  }
}

void WriteVectorRecordRuns(Archive& ar, SiteIdCache& cache, const SiteIdMap& sites, int32 nextSeq,
                           std::span<const InsertionRunValue> insertions,
                           std::span<const DeletionRunValue> deletions) {
  WriteInsertionRecordRuns(ar, cache, sites, nextSeq, insertions);
  ar.WriteCompactUInt32(static_cast<uint32>(deletions.size()));
  // A fresh writer has no slot to repeat, so the first deletion run goes through the cache even
  // when it has the site of the last insertion run.
  SiteWriter site(cache, sites);
  for (const DeletionRunValue& r : deletions) {
    site.Write(ar, r.site);
    WriteNumbers(ar, {r.gsn, r.position, r.count});
  }
}

namespace {

// Reads a run's site into the record's SiteIds; its index there.
class SiteIndexReader {
 public:
  explicit SiteIndexReader(std::vector<SiteId>& sites) : sites_(sites) {}
  const octet* Read(const octet* p, const octet* end, SiteIdCache& cache, int32& index) {
    // Runs mostly name the site of the run before. The same cache slot
    // again is the same SiteId: that slot is the most recent one, which a
    // reference leaves as it is.
    if (p != end && *p != 0 && *p == lastSlot_) {
      index = last_;
      return p + 1;
    }
    // Zero is never taken as a repeat, so a run after such a byte goes through the cache again.
    // With no bytes left the slot is also cleared, and the decoder below is given the empty rest.
    lastSlot_ = p != end ? *p : 0;
    SiteId id;
    p = ReadCachedSiteId(InputArchive(p, end), cache, id).GetCursor();
    // A new index is given out only on the first sight of a SiteId, so the indices follow the
    // order of appearance: runs of sites A, A, B, A get 0, 0, 1, 0 and the list holds A, B.
    // Comparing with the previous site first saves the map search when the same site arrives by
    // another slot byte.
    if (last_ < 0 || !(sites_[static_cast<std::size_t>(last_)] == id)) {
      const auto [at, added] = indices_.try_emplace(id, static_cast<int32>(sites_.size()));
      if (added) sites_.push_back(id);
      last_ = at->second;
    }
    index = last_;
    return p;
  }

 private:
  std::vector<SiteId>& sites_;
  std::map<SiteId, int32, SiteIdLess> indices_;
  int32 last_ = -1;
  octet lastSlot_ = 0;  // the slot byte of the site before, 0 for none
};

// Reads the numbers of runs with the cursor in registers (an archive
// passed through a call a number was copied through memory, which cost more
// than the decoding); one-byte forms inline.
class RunReader {
 public:
  explicit RunReader(InputArchive in) : p_(in.GetCursor()), end_(in.GetEnd()) {}
  InputArchive Rest() const { return InputArchive(p_, end_); }
  void Site(SiteIdCache& cache, SiteIndexReader& sites, int32& index) { p_ = sites.Read(p_, end_, cache, index); }
  void Int(int32& v) {
    uint32 u;
    // A byte below 0x80 is a whole number of at most 127, so it needs no range check. Longer
    // forms, and the case of no bytes left, go to the general decoder.
    if (p_ != end_ && *p_ < 0x80) {
      u = *p_++;
    } else {
      p_ = DecodeLongCompactUInt32(InputArchive(p_, end_), u).GetCursor();
      if (u > kInt32MaxUnsigned) ThrowDeserialisationException("A vector record's number is beyond the int32 range");
    }
    v = static_cast<int32>(u);
  }

 private:
  const octet* p_;
  const octet* end_;
};

InputArchive ReadInsertions(InputArchive in, SiteIdCache& cache, SiteIndexReader& sites, WireVectorRuns& read) {
  in = ReadInt(in, read.nextSeq);
  uint32 n;
  in = DecodeCount(in, n, 5);  // a slot byte and four numbers at least
  read.insertions.resize(n);
  // Starts at 0, so the first run may begin at position 0.
  int64 end = 0;
  RunReader runs(in);
  for (WireInsertionRun& r : read.insertions) {
    runs.Site(cache, sites, r.site);
    runs.Int(r.gsn);
    runs.Int(r.position);
    runs.Int(r.count);
    runs.Int(r.seq);
    CheckRun(r.position, r.count, end);
  }
  return runs.Rest();
}

}  // namespace

InputArchive ReadInsertionRecordRuns(InputArchive in, SiteIdCache& cache, WireVectorRuns& out) {
  // Decoded into a local record and moved to out at the end, so an exception leaves out as it was.
  // The cache has no such protection: it may already have taken in sites of the failed record.
  WireVectorRuns read;
  SiteIndexReader sites(read.sites);
  in = ReadInsertions(in, cache, sites, read);
  out = std::move(read);
  return in;
}

InputArchive ReadVectorRecordRuns(InputArchive in, SiteIdCache& cache, WireVectorRuns& out) {
  WireVectorRuns read;
  // One reader serves both lists, so insertions and deletions share a single site list and the
  // same indices.
  SiteIndexReader sites(read.sites);
  in = ReadInsertions(in, cache, sites, read);
  uint32 n;
  in = DecodeCount(in, n, 4);
  read.deletions.resize(n);
  // The deletions are checked on their own: they must ascend among themselves, but may overlap the
  // insertions, which is how a record says that inserted elements were erased again.
  int64 end = 0;
  RunReader runs(in);
  for (WireDeletionRun& r : read.deletions) {
    runs.Site(cache, sites, r.site);
    runs.Int(r.gsn);
    runs.Int(r.position);
    runs.Int(r.count);
    CheckRun(r.position, r.count, end);
  }
  out = std::move(read);
  return runs.Rest();
}

// Walks both ascending lists together and subtracts from each insertion run what the deletions
// cover of it. The outer cursor passes a deletion only when it ends at or before the run's start,
// since one may reach into several runs. Insertions [10,15) and [20,25) with a deletion [12,22)
// give 5 - 3 plus 5 - 2, so 5 live elements. Both lists must be ordered and free of overlaps, as
// the readers ensure.
int64 LiveValueCount(const WireVectorRuns& runs) {
  int64 live = 0;
  auto d = runs.deletions.begin();
  for (const WireInsertionRun& r : runs.insertions) {
    const int64 s = r.position, e = s + r.count;
    live += r.count;
    while (d != runs.deletions.end() && int64{d->position} + d->count <= s) ++d;
    for (auto k = d; k != runs.deletions.end() && k->position < e; ++k)
      live -= std::min<int64>(e, int64{k->position} + k->count) - std::max<int64>(s, k->position);
  }
  return live;
}

void LocalVectorRuns(SiteIdMap& sites, WireVectorRuns&& runs, std::vector<InsertionRunValue>& insertions,
                     std::vector<DeletionRunValue>& deletions) {
  // Maps the record's site indices to local numbers, asking the site map once per distinct site
  // instead of once per run. With numbers {4, 7}, a run of site index 1 becomes one of site 7.
  std::vector<int32> numbers;
  numbers.reserve(runs.sites.size());
  for (const SiteId& site : runs.sites) numbers.push_back(sites.GetSiteNumber(site));
  const auto renumber = [&](auto& list) {
    for (auto& r : list) r.site = numbers[static_cast<std::size_t>(r.site)];
  };
  renumber(runs.insertions);
  renumber(runs.deletions);
  insertions = std::move(runs.insertions);
  deletions = std::move(runs.deletions);
  runs = WireVectorRuns();
}

void MakeLocalVectorRuns(SiteIdMap& sites, WireVectorRuns&& runs, InsertionRunList& insertions,
                         DeletionRunList& deletions) {
  // Copied first, because LocalVectorRuns leaves runs as an empty record.
  const int32 nextSeq = runs.nextSeq;
  std::vector<InsertionRunValue> ins;
  std::vector<DeletionRunValue> del;
  LocalVectorRuns(sites, std::move(runs), ins, del);
  insertions.Assign(ins);
  deletions.Assign(del);
  insertions.SetNextSequenceNumber(nextSeq);
}

VectorFieldElements VectorElementsOf(const ReflectionByteCode& fieldType) {
  // Static, because the byte code returned for a string field keeps pointing at these arrays after
  // the call.
  static constexpr octet kChar8[] = {FT_CHAR8};
  static constexpr octet kChar16[] = {FT_CHAR16};
  ReflectionByteCode u = fieldType;
  u.AdvanceToUnderlyingType();
  VectorFieldElements out;
  switch (u.ReadType()) {
    case FT_VECTOR: {
      // The element's type code directly follows the vector's, and shares its string and map
      // tables.
      out.element = ReflectionByteCode(u.Cursor + 1, u.Strings, u.MapTables);
      out.size = out.element.GetTypeSize();
      if (out.size <= 0) throw ProgrammingErrorException("A vector of elements without a size");
      const ETypeByteCode code = out.element.GetUnderlyingType();
      if (code == FT_FUNCTION_PTR || code == FT_POINTER || code == FT_REFERENCE) {
        out.coding = VectorElementCoding::NotSendable;
      } else if ((code >= 1 && code <= 15) || code == FT_ENUM) {
        out.coding = VectorElementCoding::Raw;
      } else {
        out.coding = VectorElementCoding::ByteCode;
      }
      return out;
    }
    case FT_STRING8:
      out.element = ReflectionByteCode(kChar8, nullptr);
      out.size = 1;
      return out;
    // Whatever is neither a vector nor an 8-bit string is taken as a string of two-byte
    // characters, so callers must pass only vector or string fields.
    default:
      out.element = ReflectionByteCode(kChar16, nullptr);
      out.size = 2;
      return out;
  }
}

// The buffer's length must be a multiple of size: the reader takes count times size bytes, so 12
// bytes of size 4 go out as count 3 and those 12 bytes.
void WriteRawVectorValues(Archive& ar, const RawBuffer& elements, int32 size) {
  ar.WriteCompactUInt32(static_cast<uint32>(elements.SizeBytes() / size));
  ar.WriteBuffer(elements.Data(), static_cast<std::size_t>(elements.SizeBytes()));
}

InputArchive ReadRawVectorValues(InputArchive in, int32 size, RawBuffer& out, int32& count) {
  uint32 k;
  in = DecodeCount(in, k, static_cast<std::size_t>(size));
  // Multiplied in 64 bits, as a 32-bit product could wrap to a small size and pass the test. The
  // limit also keeps the count within int32, since an element has at least one byte.
  const uint64 bytes = uint64{k} * static_cast<uint64>(size);
  if (bytes > kInt32MaxUnsigned) ThrowDeserialisationException("Vector values beyond 2^31 - 1 bytes");
  out.Assign(in.GetCursor(), static_cast<ssize32>(bytes));
  count = static_cast<int32>(k);
  return in.Skip(static_cast<std::size_t>(bytes));
}

namespace {

void DestroyByByteCode(void* first, int32 n, const void* context) {
  const auto& e = *static_cast<const VectorFieldElements*>(context);
  for (int32 i = 0; i < n; ++i) DestroyValueByByteCode(static_cast<octet*>(first) + int64{i} * e.size, e.element);
}

}  // namespace

VectorValues::VectorValues(const VectorFieldElements& elements) : elements_(elements) {
  kind_.size = elements_.size;
  // Only elements handled through byte code get a destroy function; for the others it stays null
  // and Destroy does nothing. The context is the address of elements_, which must stay valid as
  // long as the kind is in use.
  if (elements_.coding == VectorElementCoding::ByteCode) {
    kind_.destroy = &DestroyByByteCode;
    kind_.context = &elements_;
  }
}

void VectorValues::Clear() {
  // The elements have to be destroyed while the buffer still spans them, before its size drops to
  // 0.
  kind_.Destroy(buffer_.Data(), Count());
  buffer_.SetSizeBytes(0);
}

void WriteVectorValues(Archive& ar, const RawBuffer& vector, const VectorFieldElements& elements,
                       std::span<const LiveRange> ranges) {
  const int32 size = elements.size;
  // All ranges are checked and counted before the first byte is written, so a bad range throws
  // without leaving half a list in the archive. With 4-byte elements in a 40-byte vector, index 7
  // and count 3 end at byte 40 and pass, while index 8 and count 3 end at 44 and throw.
  int64 k = 0;
  for (const LiveRange& r : ranges) {
    if (r.index < 0 || r.count < 0 || (int64{r.index} + r.count) * size > vector.SizeBytes())
      throw ProgrammingErrorException("A vector record names elements outside the vector");
    k += r.count;
  }
  ar.WriteCompactUInt32(static_cast<uint32>(k));
  const auto* data = static_cast<const octet*>(vector.Data());
  for (const LiveRange& r : ranges) {
    const octet* first = data + int64{r.index} * size;
    if (elements.coding == VectorElementCoding::Raw) {
      ar.WriteBuffer(first, static_cast<std::size_t>(r.count) * static_cast<std::size_t>(size));
    } else {
      for (int32 i = 0; i < r.count; ++i) WriteValueByByteCode(ar, first + int64{i} * size, elements.element);
    }
  }
}

InputArchive ReadVectorValues(InputArchive in, VectorValues& out) {
  out.Clear();
  const VectorFieldElements& e = out.Elements();
  int32 count = 0;
  switch (e.coding) {
    case VectorElementCoding::Raw:
      return ReadRawVectorValues(in, e.size, out.Buffer(), count);
    case VectorElementCoding::NotSendable:
      ThrowDeserialisationException("A vector of pointers or references is never sent");
    case VectorElementCoding::ByteCode:
      break;
  }
  uint32 k;
  in = DecodeCount(in, k);  // an element takes a byte at least
  const uint64 bytes = uint64{k} * static_cast<uint64>(e.size);
  if (bytes > kInt32MaxUnsigned) ThrowDeserialisationException("Vector values beyond 2^31 - 1 bytes");
  RawBuffer& buffer = out.Buffer();
  buffer.ResizeZeroed(static_cast<ssize32>(bytes));
  auto* data = static_cast<octet*>(buffer.Data());
  // Every element is constructed before the first one is read. If a read then throws, Clear can
  // destroy the whole buffer without knowing how far the reading came.
  for (uint32 i = 0; i < k; ++i) ConstructValueByByteCode(data + uint64{i} * e.size, e.element);
  try {
    for (uint32 i = 0; i < k; ++i) in = ReadValueByByteCode(in, data + uint64{i} * e.size, e.element);
  } catch (...) {
    out.Clear();
    throw;
  }
  return in;
}

}  // namespace orvo
