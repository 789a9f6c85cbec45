/*
 * Keeps the same pairs in two maps, by high and by guid, so that either half finds the other with
 * one search. Pairs enter both maps under one hold of the mutex: singly through
 * GetOrAllocateOidHigh, which also lists the high as recorded, or all together through
 * Deserialise. Only the by-high map is written, and the by-guid map is rebuilt from it on reading.
 * The recorded highs stay in memory until they are taken, forgotten or emptied by a read.
 */
#include "ovPersistStore/OidSpaceMap.h"

#include <cstring>

#include "ovLss/LogStructuredStore.h"
#include "ovLss/RecoveryLog.h"
#include "ovObject/ObjectValueOps.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/TextWriter.h"

namespace orvo {

namespace {

constexpr int32 kOidSpaceMapSchema = 1;
// An OidHigh and a guid.
constexpr std::size_t kPairBytes = 4 + 16;

}  // namespace

bool OidSpaceMap::GuidLess::operator()(const OidSpaceGuid& a, const OidSpaceGuid& b) const {
  // The bytes are compared as unsigned values and the first difference decides: a guid that starts
  // with 0x01 sorts before one that starts with 0x80, whatever follows.
  return std::memcmp(&a, &b, sizeof(OidSpaceGuid)) < 0;
}

bool OidSpaceMap::FindOidSpaceGuid(OidHigh high, OidSpaceGuid& guid) const {
  std::lock_guard lock(mutex_);
  const auto it = byHigh_.find(high);
  if (it == byHigh_.end()) return false;
  guid = it->second;
  return true;
}

bool OidSpaceMap::FindOidHigh(const OidSpaceGuid& guid, OidHigh& high) const {
  std::lock_guard lock(mutex_);
  const auto it = byGuid_.find(guid);
  if (it == byGuid_.end()) return false;
  high = it->second;
  return true;
}

OidHigh OidSpaceMap::GetOrAllocateOidHigh(const OidSpaceGuid& guid) {
  std::lock_guard lock(mutex_);
  // Search and entry share one hold of the mutex, so two threads that bring the same new guid get
  // the same high. A known guid returns before the thread's space is needed.
  if (const auto it = byGuid_.find(guid); it != byGuid_.end()) return it->second;
  PSpace& space = RequireThreadPSpace("OidSpaceMap::GetOrAllocateOidHigh");
  const OidHigh high = space.GetPersistStore()->GetLss()->AllocateSeidHigh();
  byHigh_.emplace(high, guid);
  byGuid_.emplace(guid, high);
  recorded_.push_back(high);
  // Does nothing while the map has no OID or no space. The map's mutex is still held here, so the
  // space's dirty mutex is taken inside it.
  MarkPersistentAsDirtyWithoutTrace(AsIPersistable());
  return high;
}

std::vector<OidHigh> OidSpaceMap::GetRecordedHighs() const {
  std::lock_guard lock(mutex_);
  return recorded_;
}

std::vector<OidHigh> OidSpaceMap::TakeRecordedHighs() {
  std::lock_guard lock(mutex_);
  std::vector<OidHigh> taken;
  taken.swap(recorded_);
  return taken;
}

void OidSpaceMap::ForgetRecordedHigh(OidHigh high) {
  std::lock_guard lock(mutex_);
  std::erase(recorded_, high);
}

std::vector<OidHigh> OidSpaceMap::GetOidHighs() const {
  std::lock_guard lock(mutex_);
  std::vector<OidHigh> highs;
  highs.reserve(byHigh_.size());
  for (const auto& pair : byHigh_) highs.push_back(pair.first);
  return highs;
}

ssize_t OidSpaceMap::GetCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<ssize_t>(byHigh_.size());
}

void OidSpaceMap::Print(TextWriter& w) const {
  std::lock_guard lock(mutex_);
  w.WriteCStr("OidSpaceMap\n");
  IndentScope indent(w, 4);
  const char* separator = "";
  w.Put('{');
  for (const auto& [high, guid] : byHigh_) {
    w.WriteCStr(separator);
    w.Put('(');
    WriteHex8(w, high);
    w.Put(',');
    orvo::Print(w, guid);
    w.Put(')');
    separator = ",";
  }
  w.WriteCStr("}\n{");
  separator = "";
  for (const auto& [guid, high] : byGuid_) {
    w.WriteCStr(separator);
    w.Put('(');
    orvo::Print(w, guid);
    w.Put(',');
    WriteHex8(w, high);
    w.Put(')');
    separator = ",";
  }
  w.WriteCStr("}\n");
}

void OidSpaceMap::Serialise(Archive& ar) {
  std::lock_guard lock(mutex_);
  ar.WriteCompactUInt32(kOidSpaceMapSchema);
  ar.WriteCompactUInt32(static_cast<uint32>(byHigh_.size()));
  for (const auto& [high, guid] : byHigh_) {
    ar.WriteScalar(high);
    ar.WriteBytes16(&guid);
  }
}

InputArchive OidSpaceMap::Deserialise(InputArchive in) {
  int32 schema = 0;
  in = ReadSchemaVersion(in, kOidSpaceMapSchema, schema);
  uint32 count = 0;
  in = DecodeCount(in, count, kPairBytes);
  // The pairs are gathered in local maps, so input that throws halfway leaves the map as it was,
  // and the mutex is held just for the swap.
  std::map<OidHigh, OidSpaceGuid> byHigh;
  std::map<OidSpaceGuid, OidHigh, GuidLess> byGuid;
  for (uint32 i = 0; i < count; ++i) {
    OidHigh high = 0;
    OidSpaceGuid guid;
    in = ReadBytes16(ReadScalar(in, high), &guid);
    // The two maps hold the same pairs: a space has one guid, a guid one
    // space.
    if (!byHigh.emplace(high, guid).second || !byGuid.emplace(guid, high).second)
      throw CorruptLSSException("LSS is corrupt : an OID space occurs twice in the OID-space map");
  }
  std::lock_guard lock(mutex_);
  byHigh_.swap(byHigh);
  byGuid_.swap(byGuid);
  recorded_.clear();
  return in;
}

}  // namespace orvo
