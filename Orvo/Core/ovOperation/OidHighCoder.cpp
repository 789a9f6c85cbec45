/*
 * Translates the high half of OIDs between two sites that number their spaces independently. The
 * writer looks a number up in its OidSpaceMap the first time it occurs and sends number and guid
 * together; the reader turns the guid into a local number and stores the pair, which later bare
 * numbers are looked up in. Both halves therefore depend on processing the same bytes in the same
 * order. The OID functions at the end add the low half to this.
 */
#include "ovOperation/OidHighCoder.h"

#include <cstring>

#include "ovLss/RecoveryLog.h"
#include "ovPersistStore/OidSpaceMap.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Trace.h"

namespace orvo {

namespace {

bool IsZeroGuid(const OidSpaceGuid& g) { return g == OidSpaceGuid{}; }

}  // namespace

void OidHighWriter::Serialise(Archive& ar, const uint32* oidHigh) {
  const OidHigh high = *oidHigh;
  if (high == 0 || announced_.count(high) != 0) {
    ar.WriteCompactUInt32(high);
    return;
  }
  OidSpaceGuid guid;
  if (map_ == nullptr || !map_->FindOidSpaceGuid(high, guid)) {
    {
      Tracer t;
      t.WriteCStr("Oid space map: ");
      // (The map's printed form ends its line.)
      if (map_ != nullptr) {
        map_->Print(t);
      } else {
        t << "\n";
      }
    }
    {
      Tracer t;
      t.WriteCStr("ERROR: Cannot find OidHigh = ");
      WriteHex8(t, high);
      t << "\n";
    }
    throw ProgrammingErrorException("An OidHigh without an OidSpaceGuid cannot be announced");
  }
  ar.WriteByte(kAnnouncement);
  ar.WriteCompactUInt32(high);
  ar.WriteBytes16(&guid);
  // Only numbers absent from the set get here, so Undo, which erases every noted number, cannot
  // drop one announced before the mark.
  announced_.insert(high);
  newlyAnnounced_.Note(high);
  ++announcements_;
}

bool OidHighConversionMap::Find(OidHigh remote, OidHigh& local) const {
  const auto it = map_.find(remote);
  if (it == map_.end()) return false;
  local = it->second;
  return true;
}

// The conversions are copied, so announcements read by the copy do not reach the real reader; the
// sets of new and provisional spaces start empty.
OidHighReader::OidHighReader(const OidHighReader& real, CheckingCopy)
    : map_(real.map_), conversion_(real.conversion_), announcements_(real.announcements_), checking_(true) {}

bool OidHighReader::GuidBefore(const OidSpaceGuid& a, const OidSpaceGuid& b) {
  return std::memcmp(&a, &b, sizeof(OidSpaceGuid)) < 0;
}

OidHigh OidHighReader::LocalOf(const OidSpaceGuid& guid) {
  if (map_ == nullptr) throw ProgrammingErrorException("OidHighReader without an OidSpaceMap");
  OidHigh local = 0;
  if (map_->FindOidHigh(guid, local)) return local;
  if (checking_) {
    const auto it = provisional_.find(guid);
    if (it != provisional_.end()) return it->second;
    // The size is taken before the insertion: the first unknown guid gets 0xFFFFFFFF, the second
    // 0xFFFFFFFE.
    local = 0xFFFFFFFFu - static_cast<OidHigh>(provisional_.size());
    provisional_.emplace(guid, local);
  } else {
    local = map_->GetOrAllocateOidHigh(guid);
  }
  newSpaces_.insert(local);
  return local;
}

InputArchive OidHighReader::DeserialiseOidHigh(InputArchive in, OidHigh* high) {
  uint32 remote = 0;
  bool announcement = false;
  in = DecodeCompactUInt32WithEscape(in, remote, announcement);
  if (announcement) {
    in = DecodeCompactUInt32(in, remote);
    OidSpaceGuid guid;
    in = ReadBytes16(in, &guid);
    // Both refusals come before LocalOf, so a malformed announcement neither allocates a space nor
    // changes the conversions.
    if (remote == 0) ThrowDeserialisationException("OidHigh 0 announced");
    if (IsZeroGuid(guid)) ThrowDeserialisationException("OidHigh announced with an all-zero OidSpaceGuid");
    const OidHigh local = LocalOf(guid);
    conversion_.Set(remote, local);
    ++announcements_;
    *high = local;
    return in;
  }
  if (remote == 0) {
    *high = 0;
    return in;
  }
  OidHigh local = 0;
  if (!conversion_.Find(remote, local)) {
    {
      Tracer t;
      t.WriteCStr("OidHighConversionMap: *** ERROR : Received unknown remote OidHigh = ");
      WriteHex8(t, remote);
      t << "\n";
    }
    ThrowDeserialisationException("Received an OidHigh that was never announced");
  }
  *high = local;
  return in;
}

void WriteStreamOid(Archive& ar, OidHighWriter& writer, OID oid) {
  writer.Write(ar, oid.high);
  if (oid.high != 0) ar.WriteCompactUInt32(oid.low);
}

InputArchive ReadStreamOid(InputArchive in, OidHighReader& reader, OID& oid) {
  // Decoding into a local leaves the caller's oid unchanged when either half throws.
  OID read;
  in = reader.Read(in, read.high);
  if (read.high != 0) in = DecodeCompactUInt32(in, read.low);
  oid = read;
  return in;
}

}  // namespace orvo
