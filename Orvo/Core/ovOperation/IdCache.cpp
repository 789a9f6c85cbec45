/*
 * Supplies the inline byte forms of strings, SiteIds and FieldIds to the cache template, along
 * with its two throwing helpers. The callbacks passed to Write and Read run only for a key sent
 * inline, and a read callback must consume exactly the bytes its write callback produced.
 */
#include "ovOperation/IdCache.h"

#include <string>

#include "ovOperation/OidHighCoder.h"
#include "ovUtils/Exceptions.h"

namespace orvo {

namespace idcache {

void ThrowBadSlot(int32 k, int32 count) {
  // k is the number from the stream, one above the slot: with 3 slots in use, 4 is the lowest k
  // refused.
  const std::string message =
      "Id cache reference " + std::to_string(k) + " names a slot not in use (" + std::to_string(count) + " in use)";
  ThrowDeserialisationException(message.c_str());
}

void ThrowCachedKeyInline() { ThrowDeserialisationException("Id cache key sent inline while it is cached"); }

}  // namespace idcache

void WriteCachedString(Archive& ar, StringCache& cache, const std::string& s) {
  cache.Write(ar, s, [](Archive& a, const std::string& key) {
    a.WriteCompactUInt32(static_cast<uint32>(key.size()));
    a.WriteBuffer(key.data(), key.size());
  });
}

InputArchive ReadCachedString(InputArchive in, StringCache& cache, std::string& s) {
  return cache.Read(in, s, [](InputArchive i, std::string& key) {
    uint32 n;
    i = DecodeCount(i, n);
    key.assign(reinterpret_cast<const char*>(i.GetCursor()), n);
    return i.Skip(n);
  });
}

void WriteCachedSiteId(Archive& ar, SiteIdCache& cache, const SiteId& id) {
  cache.Write(ar, id, [](Archive& a, const SiteId& key) { a.WriteBytes16(&key); });
}

InputArchive ReadCachedSiteId(InputArchive in, SiteIdCache& cache, SiteId& id) {
  return cache.Read(in, id, [](InputArchive i, SiteId& key) { return ReadBytes16(i, &key); });
}

void WriteCachedFieldId(Archive& ar, FieldIdCache& cache, OidHighWriter& oidHighs, const FieldId& f) {
  // A cache hit skips this and leaves oidHighs untouched; the reader does the same, so both
  // OidHigh coders see the same sequence.
  cache.Write(ar, f, [&oidHighs](Archive& a, const FieldId& key) {
    WriteStreamOid(a, oidHighs, key.oid);
    key.path.Serialise(a);
  });
}

InputArchive ReadCachedFieldId(InputArchive in, FieldIdCache& cache, OidHighReader& oidHighs, FieldId& f) {
  return cache.Read(in, f, [&oidHighs](InputArchive i, FieldId& key) {
    i = ReadStreamOid(i, oidHighs, key.oid);
    return key.path.ReadFromMemory(i);
  });
}

}  // namespace orvo
