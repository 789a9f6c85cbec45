// What a replica does with assignments and counter offsets that a peer
// sent: the wire form of a Vdom, the last-writer-wins decision between a
// remote and the local assignment of one field, and the merge of the
// per-site running totals of a counter field.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "ovObject/TypeByteCode.h"
#include "ovOperation/HistoryMaps.h"
#include "ovOperation/HistoryValues.h"
#include "ovOperation/IdCache.h"
#include "ovOperation/Vdom.h"

namespace orvo {

class SiteIdMap;

// A Vdom as it travels: sites by SiteId. site is meaningful only when
// times is not empty.
struct WireVdom {
  std::vector<std::pair<SiteId, GSN>> times;
  SiteId site{};
  friend bool operator==(const WireVdom&, const WireVdom&) = default;
};

// Compact entry count; per entry, in ascending site number, the site
// through the SiteId cache and the compact GSN; then, only when the count
// is not 0, the site of the current value through the SiteId cache. Every
// site number of v must be known to sites (ProgrammingErrorException).
void WriteWireVdom(Archive& ar, SiteIdCache& cache, const SiteIdMap& sites, const Vdom& v);
// Reads the wire form without touching any site map. A GSN above the int32
// range or a SiteId given twice raises DeserialisationException; v is
// unchanged when this raises (the cache may have taken entries).
InputArchive ReadWireVdom(InputArchive in, SiteIdCache& cache, WireVdom& v);
// The local form: SiteIds met for the first time get new site numbers.
Vdom MakeLocalVdom(SiteIdMap& sites, const WireVdom& v);

// Whether a remote assignment of field f stamped remote replaces the local
// one: always when f has no Vdom yet, otherwise only when remote orders
// after the local Vdom (CompareVdomTimes); equal Vdoms keep the local value.
// Changes nothing: the caller stores the winner's value first and then
// remote as f's Vdom.
bool DecideRemoteAssignment(FieldIdToVdomMap& vdoms, const SiteIdMap& sites, const FieldId& f, const Vdom& remote);

// The offset entries of a counter field on the wire: compact count n; n
// times the site through the SiteId cache, the compact GSN and the total
// as 8 raw little-endian bytes.
struct WireOffset {
  SiteId site{};
  OffsetOp op;
  friend bool operator==(const WireOffset&, const WireOffset&) = default;
};

// The entries of field whose GSN is at least known.Get(their site): what
// a peer whose time is known lacks. False when there are none.
bool SelectOffsetsForPeer(const OffsetOpsOnInt64Field& field, const VectorTime& known,
                          std::vector<OffsetOpsOnInt64Field::Entry>& out);
// Sites known to sites (ProgrammingErrorException otherwise).
void WriteOffsetEntries(Archive& ar, SiteIdCache& cache, const SiteIdMap& sites,
                        std::span<const OffsetOpsOnInt64Field::Entry> entries);
// A GSN beyond int32 or a SiteId given twice raises
// DeserialisationException; out is unchanged when this raises.
InputArchive ReadOffsetEntries(InputArchive in, SiteIdCache& cache, std::vector<WireOffset>& out);
// The entries with local site numbers (new SiteIds get new numbers).
std::vector<OffsetOpsOnInt64Field::Entry> MakeLocalOffsets(SiteIdMap& sites, std::span<const WireOffset> entries);

// Takes the received running totals (site, {GSN, offset}) of a counter
// field into local: an entry replaces the local one of its site when its
// GSN is newer, and adds the difference of the totals to delta (wrapping).
// False when no entry was newer (delta is then 0): resending a total
// changes nothing.
bool MergeRemoteOffsets(OffsetOpsOnInt64Field& local, std::span<const OffsetOpsOnInt64Field::Entry> received,
                        int64& delta);

// Adds delta to the counter at field, whose type byte code is type: 8-,
// 16-, 32- and 64-bit integers wrap in their width. False (field left
// alone) for any other type.
bool AddOffsetToField(void* field, ETypeByteCode type, int64 delta);

}  // namespace orvo
