/*
 * Keeps small maps as vectors sorted by an int32 key, and converts them and the lists of created
 * objects to and from compact bytes. Lookups are binary searches and new entries go in where the
 * search ends, so keys stay ascending and unique; Deserialise demands the same of what it reads.
 * Readers fill a local vector and swap it in last, so a throw midway leaves the old value intact.
 */
#include "ovOperation/HistoryValues.h"

#include <algorithm>

#include "ovOperation/FieldId.h"
#include "ovOperation/VectorTime.h"
#include "ovUtils/Exceptions.h"

namespace orvo {

namespace {

template <class Entries, class KeyOf>
auto LowerBoundOf(Entries& entries, int32 key, KeyOf keyOf) {
  // Gives the first entry whose key is not below key, or the end, so callers must still test for
  // equality. With keys 2, 5 and 9, both 4 and 5 land on 5, and 10 on the end.
  return std::lower_bound(entries.begin(), entries.end(), key,
                          [&](const auto& e, int32 k) { return keyOf(e) < k; });
}

void CheckAscending(bool ascending) {
  if (!ascending) throw DeserialisationException("History value keys are not ascending");
}

}  // namespace

// ---- OffsetOpsOnInt64Field

OffsetOp& OffsetOpsOnInt64Field::operator[](int32 site) {
  auto it = LowerBoundOf(entries_, site, [](const Entry& e) { return e.first; });
  // Inserting shifts the later entries and may reallocate, so references from earlier calls do not
  // outlive this.
  if (it == entries_.end() || it->first != site) it = entries_.insert(it, Entry{site, OffsetOp{}});
  return it->second;
}

const OffsetOp* OffsetOpsOnInt64Field::Find(int32 site) const noexcept {
  auto it = LowerBoundOf(entries_, site, [](const Entry& e) { return e.first; });
  return it != entries_.end() && it->first == site ? &it->second : nullptr;
}

void OffsetOpsOnInt64Field::AddOffset(int32 site, int32 gsn, int64 delta) {
  OffsetOp& op = (*this)[site];
  // Adds in uint64, where overflow wraps, since signed overflow is undefined: 9223372036854775807
  // plus 1 becomes -9223372036854775808.
  op.offset = static_cast<int64>(static_cast<uint64>(op.offset) + static_cast<uint64>(delta));
  op.gsn = gsn;
}

void OffsetOpsOnInt64Field::Serialise(Archive& ar) const {
  ar.WriteCompactUInt32(static_cast<uint32>(entries_.size()));
  for (const Entry& e : entries_) {
    WriteCompactInt32(ar, e.first);
    WriteCompactInt32(ar, e.second.gsn);
    ar.WriteInt64(e.second.offset);
  }
}

InputArchive OffsetOpsOnInt64Field::Deserialise(InputArchive in) {
  uint32 n = 0;
  in = DecodeCount(in, n, 10);
  std::vector<Entry> read;
  read.reserve(n);
  for (uint32 i = 0; i < n; ++i) {
    Entry e{0, OffsetOp{}};
    in = ReadCompactInt32(in, e.first);
    in = ReadCompactInt32(in, e.second.gsn);
    in = ReadInt64(in, e.second.offset);
    // Strictly less, so a repeated site throws as well; the empty test comes first because back()
    // needs an element.
    CheckAscending(read.empty() || read.back().first < e.first);
    read.push_back(e);
  }
  entries_.swap(read);
  return in;
}

// ---- KeyPresentInfo

KeyPresentInfo::Entry& KeyPresentInfo::operator[](int32 key) {
  auto it = LowerBoundOf(entries_, key, [](const Entry& e) { return e.key; });
  if (it == entries_.end() || it->key != key) it = entries_.insert(it, Entry{key, {0, 0, 0}});
  return *it;
}

void KeyPresentInfo::Serialise(Archive& ar) const {
  ar.WriteCompactUInt32(static_cast<uint32>(entries_.size()));
  for (const Entry& e : entries_) {
    WriteCompactInt32(ar, e.key);
    for (int32 v : e.values) WriteCompactInt32(ar, v);
  }
}

InputArchive KeyPresentInfo::Deserialise(InputArchive in) {
  uint32 n = 0;
  in = DecodeCount(in, n, 4);
  std::vector<Entry> read;
  read.reserve(n);
  for (uint32 i = 0; i < n; ++i) {
    Entry e;
    in = ReadCompactInt32(in, e.key);
    for (int32& v : e.values) in = ReadCompactInt32(in, v);
    CheckAscending(read.empty() || read.back().key < e.key);
    read.push_back(e);
  }
  entries_.swap(read);
  return in;
}

// ---- t_oids

void SerialiseTOids(Archive& ar, const TOidsVector& v) {
  ar.WriteCompactUInt32(static_cast<uint32>(v.size()));
  for (const t_oids& e : v) {
    WriteCompactInt32(ar, static_cast<int32>(e.t));
    SerialiseOid(ar, e.oid);
  }
}

InputArchive DeserialiseTOids(InputArchive in, TOidsVector& v) {
  uint32 n = 0;
  in = DecodeCount(in, n, 2);
  TOidsVector read;
  read.reserve(n);
  for (uint32 i = 0; i < n; ++i) {
    int32 t = 0;
    t_oids e;
    in = ReadCompactInt32(in, t);
    in = DeserialiseOid(in, e.oid);
    // Widens with the sign: a t of 4294967295 is written as -1 and stays -1 here.
    e.t = t;
    read.push_back(e);
  }
  v.swap(read);
  return in;
}

}  // namespace orvo
