/*
 * Carries assignments and counter offsets between replicas, whose site numbers are local, by
 * translating them to SiteIds for the wire and back. The Read functions fill wire structs without
 * a site map, and the MakeLocal functions then assign numbers, so input that fails to decode adds
 * no sites. A local Vdom goes to DecideRemoteAssignment; local offsets go to MergeRemoteOffsets,
 * whose delta is in the form AddOffsetToField takes. Writer and reader must pass SiteIds through
 * their caches in the same order.
 */
#include "ovOperation/RemoteAssignment.h"

#include <cstring>
#include <limits>

#include "ovOperation/DeltaVectorTime.h"
#include "ovOperation/SiteIdMap.h"
#include "ovUtils/Exceptions.h"

namespace orvo {

void WriteWireVdom(Archive& ar, SiteIdCache& cache, const SiteIdMap& sites, const Vdom& v) {
  const auto siteId = [&sites](int32 s) {
    SiteId id;
    if (!sites.GetSiteId(s, id)) throw ProgrammingErrorException("A Vdom names a site the site map does not know");
    return id;
  };
  const auto& entries = v.times.Entries();
  ar.WriteCompactUInt32(static_cast<uint32>(entries.size()));
  for (const auto& [s, g] : entries) {
    WriteCachedSiteId(ar, cache, siteId(s));
    ar.WriteCompactUInt32(static_cast<uint32>(g));
  }
  // ReadWireVdom tests the same condition on the count; if the two differed, the reader would lose
  // its place in the stream.
  if (!entries.empty()) WriteCachedSiteId(ar, cache, siteId(v.site));
}

InputArchive ReadWireVdom(InputArchive in, SiteIdCache& cache, WireVdom& v) {
  uint32 n;
  in = DecodeCount(in, n, 2);  // a slot byte and a GSN at least
  // A fresh struct, so an empty Vdom also resets v.site instead of leaving an earlier one there.
  WireVdom read;
  in = ReadSiteGsnPairs(in, cache, n, "Vdom", read.times);
  if (n > 0) in = ReadCachedSiteId(in, cache, read.site);
  v = std::move(read);
  return in;
}

Vdom MakeLocalVdom(SiteIdMap& sites, const WireVdom& v) {
  Vdom out;
  for (const auto& [id, g] : v.times) out.Set(sites.GetSiteNumber(id), g);
  // Without times the site carries no meaning, and looking it up could give a number to a SiteId
  // that nothing uses.
  if (!v.times.empty()) out.site = sites.GetSiteNumber(v.site);
  return out;
}

bool DecideRemoteAssignment(FieldIdToVdomMap& vdoms, const SiteIdMap& sites, const FieldId& f, const Vdom& remote) {
  auto it = vdoms.Find(f);
  if (it == vdoms.end()) return true;
  // Strictly greater: once the caller has stored remote as f's Vdom, a second delivery of it
  // compares equal and is turned down.
  return CompareVdomTimes(sites, remote.times, it.value().times) > 0;
}

bool SelectOffsetsForPeer(const OffsetOpsOnInt64Field& field, const VectorTime& known,
                          std::vector<OffsetOpsOnInt64Field::Entry>& out) {
  out.clear();
  for (const auto& e : field.Entries()) {
    // The bound is inclusive: if known.Get answers 5 for a site, an entry with GSN 5 is sent and
    // one with GSN 4 is not.
    if (e.second.gsn >= known.Get(e.first)) out.push_back(e);
  }
  return !out.empty();
}

void WriteOffsetEntries(Archive& ar, SiteIdCache& cache, const SiteIdMap& sites,
                        std::span<const OffsetOpsOnInt64Field::Entry> entries) {
  ar.WriteCompactUInt32(static_cast<uint32>(entries.size()));
  for (const auto& [s, op] : entries) {
    SiteId id;
    if (!sites.GetSiteId(s, id)) throw ProgrammingErrorException("An offset names a site the site map does not know");
    WriteCachedSiteId(ar, cache, id);
    ar.WriteCompactUInt32(static_cast<uint32>(op.gsn));
    ar.WriteInt64(op.offset);
  }
}

InputArchive ReadOffsetEntries(InputArchive in, SiteIdCache& cache, std::vector<WireOffset>& out) {
  uint32 n;
  in = DecodeCount(in, n, 10);  // a slot byte, a GSN and 8 bytes at least
  std::vector<WireOffset> read(n);
  std::vector<SiteId> ids;
  ids.reserve(n);
  for (WireOffset& e : read) {
    uint32 gsn;
    in = ReadCachedSiteId(in, cache, e.site);
    in = DecodeCompactUInt32(in, gsn);
    // Checked before the cast, which would otherwise turn a large value into a negative GSN.
    if (gsn > static_cast<uint32>(std::numeric_limits<GSN>::max())) {
      ThrowDeserialisationException("Offsets: a GSN beyond the int32 range");
    }
    e.op.gsn = static_cast<GSN>(gsn);
    in = ReadInt64(in, e.op.offset);
    ids.push_back(e.site);
  }
  // Runs before out is assigned, so a repeated site leaves the caller's entries as they were.
  CheckDistinctSiteIds(ids, "Offsets");
  out = std::move(read);
  return in;
}

std::vector<OffsetOpsOnInt64Field::Entry> MakeLocalOffsets(SiteIdMap& sites, std::span<const WireOffset> entries) {
  std::vector<OffsetOpsOnInt64Field::Entry> out;
  out.reserve(entries.size());
  for (const WireOffset& e : entries) out.emplace_back(sites.GetSiteNumber(e.site), e.op);
  return out;
}

// Offsets are running totals, so only the difference from the stored total counts. With {GSN 3,
// offset 10} held, receiving {5, 25} adds 15 to delta; receiving it again adds nothing, since 5 >=
// 5 skips it.
bool MergeRemoteOffsets(OffsetOpsOnInt64Field& local, std::span<const OffsetOpsOnInt64Field::Entry> received,
                        int64& delta) {
  uint64 sum = 0;
  bool newer = false;
  for (const auto& [site, op] : received) {
    const OffsetOp* mine = local.Find(site);
    const OffsetOp current = mine != nullptr ? *mine : OffsetOp{};
    if (current.gsn >= op.gsn) continue;
    // Subtracted and summed as uint64 because signed overflow is undefined. Each accepted entry is
    // stored at once, so a later one for the same site is measured against it.
    sum += static_cast<uint64>(op.offset) - static_cast<uint64>(current.offset);
    local[site] = op;
    newer = true;
  }
  delta = static_cast<int64>(sum);
  return newer;
}

namespace {

// The delta is cut to the field's width and added modulo that width: a uint8 of 250 plus 10
// becomes 4, and a delta of -1 is added as 255. Copying through memcpy avoids any demand on the
// field's alignment or declared type.
template <class T>
void AddWrapping(void* field, int64 delta) {
  T v;
  std::memcpy(&v, field, sizeof v);
  v = static_cast<T>(v + static_cast<T>(static_cast<uint64>(delta)));
  std::memcpy(field, &v, sizeof v);
}

}  // namespace

// Signed and unsigned types share the unsigned addition, since in two's complement the resulting
// bits are the same: an int8 of 127 plus 1 becomes -128.
bool AddOffsetToField(void* field, ETypeByteCode type, int64 delta) {
  switch (type) {
    case FT_INT8:
    case FT_UINT8:
      AddWrapping<uint8>(field, delta);
      return true;
    case FT_INT16:
    case FT_UINT16:
      AddWrapping<uint16>(field, delta);
      return true;
    case FT_INT32:
    case FT_UINT32:
      AddWrapping<uint32>(field, delta);
      return true;
    case FT_INT64:
    case FT_UINT64:
      AddWrapping<uint64>(field, delta);
      return true;
    default:
      return false;
  }
}

}  // namespace orvo
