#include "ovOperation/RemoteAssignment.h"

#include <cstring>
#include <limits>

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
  if (!entries.empty()) WriteCachedSiteId(ar, cache, siteId(v.site));
}

InputArchive ReadWireVdom(InputArchive in, SiteIdCache& cache, WireVdom& v) {
  uint32 n;
  in = DecodeCount(in, n, 2);  // a slot byte and a GSN at least
  WireVdom read;
  read.times.reserve(n);
  for (uint32 i = 0; i < n; ++i) {
    SiteId id;
    uint32 gsn;
    in = ReadCachedSiteId(in, cache, id);
    in = DecodeCompactUInt32(in, gsn);
    if (gsn > static_cast<uint32>(std::numeric_limits<GSN>::max())) {
      ThrowDeserialisationException("A Vdom's GSN is beyond the int32 range");
    }
    for (const auto& e : read.times) {
      if (e.first == id) ThrowDeserialisationException("A Vdom names one SiteId twice");
    }
    read.times.emplace_back(id, static_cast<GSN>(gsn));
  }
  if (n > 0) in = ReadCachedSiteId(in, cache, read.site);
  v = std::move(read);
  return in;
}

Vdom MakeLocalVdom(SiteIdMap& sites, const WireVdom& v) {
  Vdom out;
  for (const auto& [id, g] : v.times) out.Set(sites.GetSiteNumber(id), g);
  if (!v.times.empty()) out.site = sites.GetSiteNumber(v.site);
  return out;
}

bool DecideRemoteAssignment(FieldIdToVdomMap& vdoms, const SiteIdMap& sites, const FieldId& f, const Vdom& remote) {
  auto it = vdoms.Find(f);
  if (it == vdoms.end()) return true;
  return CompareVdomTimes(sites, remote.times, it.value().times) > 0;
}

bool MergeRemoteOffsets(OffsetOpsOnInt64Field& local, std::span<const OffsetOpsOnInt64Field::Entry> received,
                        int64& delta) {
  uint64 sum = 0;
  bool newer = false;
  for (const auto& [site, op] : received) {
    const OffsetOp* mine = local.Find(site);
    const OffsetOp current = mine != nullptr ? *mine : OffsetOp{};
    if (current.gsn >= op.gsn) continue;
    sum += static_cast<uint64>(op.offset) - static_cast<uint64>(current.offset);
    local[site] = op;
    newer = true;
  }
  delta = static_cast<int64>(sum);
  return newer;
}

namespace {

template <class T>
void AddWrapping(void* field, int64 delta) {
  T v;
  std::memcpy(&v, field, sizeof v);
  v = static_cast<T>(v + static_cast<T>(static_cast<uint64>(delta)));
  std::memcpy(field, &v, sizeof v);
}

}  // namespace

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
