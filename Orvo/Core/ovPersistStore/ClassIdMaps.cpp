/*
 * Numbers reflected classes and type operations for storage, and turns stored numbers back into
 * them. In both maps an id is the entry's position in a deque plus one, and side indexes lead from
 * a class, name or description to the id. Deserialise leaves the pointers null; they are filled on
 * demand and then kept. The code here only appends entries, so an id keeps its meaning until
 * Deserialise replaces the whole table. Each map's mutex guards its tables.
 */
#include "ovPersistStore/ClassIdMaps.h"

#include <cstdint>
#include <vector>

#include "ovObject/Reflection.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovObject/TypeOps.h"
#include "ovUtils/TextWriter.h"

namespace orvo {

namespace {

constexpr int32 kCidMapSchema = 1;
constexpr int32 kTypeOpsIdMapSchema = 1;

std::string Key(const xstring& s) { return std::string(s.begin(), s.end()); }

// A thread's last class lookup: a load reads runs of records of one class.
struct LastClassLookup {
  // Stays 0 until the thread's first lookup; NewGeneration starts at 1, so it never hands this
  // value out.
  uint64 generation = 0;
  CID cid = 0;
  const ReflectedClass* c = nullptr;
};
thread_local LastClassLookup tlsLastClassLookup;

}  // namespace

// One counter serves all maps, so equal cids of two maps don't match in the thread's cached
// lookup. Relaxed order is enough because only uniqueness matters.
uint64 CidMap::NewGeneration() {
  static std::atomic<uint64> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// ---------------------------------------------------------------------------
// CidMap

CID CidMap::GetCid(const ReflectedClass& c, bool& added) {
  std::lock_guard lock(mutex_);
  added = false;
  if (auto it = byClass_.find(&c); it != byClass_.end()) return it->second;
  // The name is known but not this class object, as after Deserialise. The entry takes the pointer
  // and keeps its cid, and added stays false because the stored form doesn't change.
  if (auto it = byName_.find(c.Name); it != byName_.end()) {
    entries_[static_cast<size_t>(it->second - 1)].c = &c;
    byClass_.emplace(&c, it->second);
    return it->second;
  }
  if (entries_.size() >= static_cast<size_t>(INT32_MAX)) throw ProgrammingErrorException("CidMap : too many classes");
  entries_.push_back(Entry{xstring(c.Name), &c});
  const CID cid = static_cast<CID>(entries_.size());
  byName_.emplace(c.Name, cid);
  byClass_.emplace(&c, cid);
  added = true;
  return cid;
}

const ReflectedClass& CidMap::GetClass(CID cid) {
  LastClassLookup& last = tlsLastClassLookup;
  // Answers a repeated lookup without the mutex. The generation must match too, since the same cid
  // may mean another class in another map or after a reload.
  if (last.cid == cid && last.generation == generation_.load(std::memory_order_acquire)) return *last.c;
  std::lock_guard lock(mutex_);
  if (cid <= 0 || static_cast<size_t>(cid) > entries_.size()) throw BadCidException(cid);
  Entry& e = entries_[static_cast<size_t>(cid - 1)];
  if (e.c == nullptr) {
    const ReflectedClass& c = FindReflectedClass(e.name);
    e.c = &c;
    byClass_.emplace(&c, cid);
  }
  last = {generation_.load(std::memory_order_relaxed), cid, e.c};
  return *e.c;
}

ssize32 CidMap::GetCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<ssize32>(entries_.size());
}

// Cids aren't written: the order of the names implies them, so reordering would renumber the
// classes.
void CidMap::Serialise(Archive& ar) const {
  std::lock_guard lock(mutex_);
  ar.WriteCompactUInt32(kCidMapSchema);
  ar.WriteCompactUInt32(static_cast<uint32>(entries_.size()));
  for (const Entry& e : entries_) SerialiseXString(ar, e.name);
}

InputArchive CidMap::Deserialise(InputArchive in, const ClassNameTranslationTable* table, bool& renamed) {
  renamed = false;
  std::map<std::string, std::string> translation;
  if (table != nullptr) {
    for (int32 i = 0; i < table->count; ++i) {
      const ClassNameTranslation& t = table->translations[i];
      translation[t.oldName] = t.newName;
    }
  }
  int32 schema = 0;
  in = ReadSchemaVersion(in, kCidMapSchema, schema);
  uint32 count = 0;
  in = DecodeCount(in, count);  // every name takes at least its length byte
  // Everything is read into locals first, so input that throws leaves the map as it was.
  std::deque<Entry> entries;
  std::map<std::string, CID> byName;
  for (uint32 i = 1; i <= count; ++i) {
    xstring name;
    in = ReadXStringFromMemory(in, name);
    // Names are translated once, not in a chain: with A to B and B to C, a stored A becomes B.
    if (auto it = translation.find(Key(name)); it != translation.end()) {
      name = xstring(it->second.c_str());
      renamed = true;
    }
    // Checked after translation, so stored names A and B with A renamed to B are refused; one name
    // would otherwise have two cids.
    if (!byName.emplace(Key(name), static_cast<CID>(i)).second) throw RepeatedClassNameInCidMapException(name);
    entries.push_back(Entry{static_cast<xstring&&>(name), nullptr});
  }
  std::lock_guard lock(mutex_);
  entries_ = std::move(entries);
  // Makes every thread's cached lookup in this map miss, as its cids may now stand for other
  // classes.
  generation_.store(NewGeneration(), std::memory_order_release);
  byName_ = std::move(byName);
  // The old cids no longer apply; GetCid and GetClass refill this index as classes are used.
  byClass_.clear();
  return in;
}

// ---------------------------------------------------------------------------
// TypeOpsIdMap

TypeOpsId TypeOpsIdMap::GetOrAddTypeOpsId(const ReflectionByteCodeValue& description, const TypeOps* ops,
                                          bool& added) {
  std::lock_guard lock(mutex_);
  added = false;
  // The description alone decides the match. For a known one the ops argument is ignored, even if
  // the entry's own pointer is still null.
  if (auto it = byDescription_.find(description); it != byDescription_.end()) return it->second;
  if (entries_.size() >= static_cast<size_t>(INT32_MAX)) {
    throw ProgrammingErrorException("TypeOpsIdMap : too many types");
  }
  entries_.push_back(Entry{description, ops});
  const TypeOpsId id = static_cast<TypeOpsId>(entries_.size());
  byDescription_.emplace(description, id);
  added = true;
  return id;
}

BcTypeOps TypeOpsIdMap::GetTypeOps(TypeOpsId id) {
  std::lock_guard lock(mutex_);
  if (id <= 0 || static_cast<size_t>(id) > entries_.size()) throw BadTypeOpsIdException(id);
  Entry& e = entries_[static_cast<size_t>(id - 1)];
  // An empty description counts as not found. A failure stores nothing, so the next call tries
  // again.
  if (e.ops == nullptr) {
    const TypeOps* ops =
        e.description.GetCode().empty() ? nullptr : GetTypeOpsFromByteCode(e.description.GetByteCode());
    if (ops == nullptr) throw TypeOpsNotFoundException(e.description);
    e.ops = ops;
  }
  // The description pointer leads into the deque, where appending doesn't move entries; it dangles
  // once Deserialise replaces them.
  return BcTypeOps{&e.description, e.ops};
}

ssize32 TypeOpsIdMap::GetCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<ssize32>(entries_.size());
}

void TypeOpsIdMap::Serialise(Archive& ar) const {
  std::lock_guard lock(mutex_);
  ar.WriteCompactUInt32(kTypeOpsIdMapSchema);
  ar.WriteCompactUInt32(static_cast<uint32>(entries_.size()));
  for (const Entry& e : entries_) e.description.Serialise(ar);
}

InputArchive TypeOpsIdMap::Deserialise(InputArchive in) {
  int32 schema = 0;
  in = ReadSchemaVersion(in, kTypeOpsIdMapSchema, schema);
  uint32 count = 0;
  in = DecodeCount(in, count, 2);  // two lengths at least
  std::deque<Entry> entries;
  std::map<ReflectionByteCodeValue, TypeOpsId> byDescription;
  for (uint32 i = 1; i <= count; ++i) {
    ReflectionByteCodeValue description;
    in = description.Deserialise(in);
    // Repeats are accepted here, and the last one wins: with one description at ids 2 and 5,
    // GetOrAddTypeOpsId returns 5, while GetTypeOps still resolves 2.
    byDescription[description] = static_cast<TypeOpsId>(i);
    entries.push_back(Entry{static_cast<ReflectionByteCodeValue&&>(description), nullptr});
  }
  std::lock_guard lock(mutex_);
  entries_ = std::move(entries);
  byDescription_ = std::move(byDescription);
  return in;
}

// ---------------------------------------------------------------------------
// Exceptions

void BadCidException::Write(TextWriter& w) const {
  w.WriteCStr("Bad CID : ");
  w.WriteInt64(cid_);
}

void RepeatedClassNameInCidMapException::Write(TextWriter& w) const {
  w.WriteCStr("Repeated class name ");
  w.WriteUnformatted(name_.Data(), name_.Length());
}

void BadTypeOpsIdException::Write(TextWriter& w) const {
  w.WriteCStr("Bad TypeOpsId : ");
  w.WriteInt64(static_cast<int64>(id_));
}

void TypeOpsNotFoundException::Write(TextWriter& w) const {
  w.WriteCStr("TypeOps not found for ");
  type_.Print(w);
}

}  // namespace orvo
