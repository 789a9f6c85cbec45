// The id caches of a delta stream. Each direction of a connection keeps
// three of them on both sides (strings, SiteIds, FieldIds): a key goes out
// inline the first time and takes a slot; later it goes out as its slot's
// number. One reference is one byte k:
//
//   k = 0       the key's inline form follows; it enters the cache
//   1..255      the key held in slot k - 1, which becomes the most recent
//
// When all 255 slots are in use a new key takes the least recently used
// slot. Writer and reader see the same references in the same order, so
// their caches stay equal as long as every message is read in order.
//
// A cache is a plain value. It can also go back to a marked state (Mark,
// Undo, Keep): a reader checks a message on its own caches and undoes that
// before applying it, and a writer undoes a message that passed its
// budget, without copying a cache for every message.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ovOperation/FieldId.h"
#include "ovOperation/RecencyList.h"
#include "ovOperation/VectorTime.h"
#include "ovUtils/Archive.h"

namespace orvo {

class OidHighWriter;
class OidHighReader;

namespace idcache {
[[noreturn]] void ThrowBadSlot(int32 k, int32 count);
[[noreturn]] void ThrowCachedKeyInline();
}

template <class Key, class Less = std::less<Key>>
class IdCache {
 public:
  static constexpr int32 kCapacity = 255;

  // The slot holding key, or -1.
  int32 Find(const Key& key) const {
    auto it = slots_.find(key);
    return it == slots_.end() ? -1 : it->second - 1;
  }

  // Enters key (which must not be held) and answers its slot: the next
  // free one, or, when all are in use, the least recently used one, whose
  // old key leaves the cache. The slot becomes the most recently used.
  int32 Insert(const Key& key) {
    int32 slot;
    if (Count() < kCapacity) {
      slot = recency_.Append();
      keys_.push_back(key);
      if (entered_.Marked()) entered_.Note({slot, true, Key{}});
    } else {
      slot = recency_.Head();
      recency_.Touch(slot);
      Key& old = keys_[static_cast<std::size_t>(slot)];
      slots_.erase(old);
      if (entered_.Marked()) entered_.Note({slot, false, static_cast<Key&&>(old)});
      old = key;
    }
    slots_.emplace(key, slot + 1);
    return slot;
  }

  // From Mark on, the cache notes what it changes: Undo brings it back to
  // the marked state, Keep forgets the notes. Marks do not nest; a copy of
  // the cache is not marked.
  void Mark() {
    entered_.Mark();
    recency_.Mark();
  }
  void Undo() {
    std::vector<Entered>& entered = entered_.Notes();
    for (auto it = entered.rbegin(); it != entered.rend(); ++it) {
      Key& key = keys_[static_cast<std::size_t>(it->slot)];
      if (it->appended) {
        slots_.erase(key);
        keys_.pop_back();
        continue;
      }
      // The entered key's map node takes the displaced key back.
      auto node = slots_.extract(key);
      node.key() = static_cast<Key&&>(it->displaced);
      key = node.key();
      slots_.insert(std::move(node));
    }
    entered_.Clear();
    recency_.Undo();
  }
  void Keep() noexcept {
    entered_.Clear();
    recency_.Keep();
  }

  void Touch(int32 slot) { recency_.Touch(slot); }

  const Key& At(int32 slot) const { return keys_[static_cast<std::size_t>(slot)]; }
  int32 Count() const { return static_cast<int32>(keys_.size()); }
  // The least recently used slot, -1 when empty.
  int32 LeastRecent() const { return recency_.Head(); }

  // Writes a reference to key; writeInline(ar, key) writes its inline form.
  template <class WriteInline>
  void Write(Archive& ar, const Key& key, WriteInline&& writeInline) {
    const int32 slot = Find(key);
    if (slot >= 0) {
      ar.WriteByte(static_cast<octet>(slot + 1));
      Touch(slot);
      return;
    }
    ar.WriteByte(0);
    writeInline(ar, key);
    Insert(key);
  }

  // Reads a reference into key; readInline(in, key) reads an inline form.
  // A slot not in use, or a cached key sent inline, raises
  // DeserialisationException; the cache is unchanged when this raises.
  template <class ReadInline>
  InputArchive Read(InputArchive in, Key& key, ReadInline&& readInline) {
    octet k;
    in = ReadByte(in, k);
    if (k > 0) {
      const int32 slot = k - 1;
      if (slot >= Count()) idcache::ThrowBadSlot(k, Count());
      key = At(slot);
      Touch(slot);
      return in;
    }
    Key read{};
    in = readInline(in, read);
    // The writer sends a key inline only when it is not cached, and both
    // caches are equal: a cached key sent inline is a broken stream.
    if (Find(read) >= 0) idcache::ThrowCachedKeyInline();
    Insert(read);
    key = static_cast<Key&&>(read);
    return in;
  }

 private:
  // A key entered since the mark: appended in a new slot, or displacing
  // another from a used one.
  struct Entered {
    int32 slot;
    bool appended;
    Key displaced;
  };

  std::vector<Key> keys_;             // keys_[slot]
  std::map<Key, int32, Less> slots_;  // key -> slot + 1
  RecencyList recency_;
  UndoNotes<Entered> entered_;
};

struct FieldIdLess {
  bool operator()(const FieldId& a, const FieldId& b) const noexcept { return FieldId::Compare(a, b) < 0; }
};

using StringCache = IdCache<std::string>;
using SiteIdCache = IdCache<SiteId, SiteIdLess>;
using FieldIdCache = IdCache<FieldId, FieldIdLess>;

// Inline forms: a string is its compact byte length and its bytes; a
// SiteId its 16 raw bytes; a FieldId its OidHigh through the stream's
// OidHigh coder, its compact OidLow only when the OidHigh is not 0, then
// the compact byte length of its path and the path's bytes.
void WriteCachedString(Archive& ar, StringCache& cache, const std::string& s);
InputArchive ReadCachedString(InputArchive in, StringCache& cache, std::string& s);
void WriteCachedSiteId(Archive& ar, SiteIdCache& cache, const SiteId& id);
InputArchive ReadCachedSiteId(InputArchive in, SiteIdCache& cache, SiteId& id);
void WriteCachedFieldId(Archive& ar, FieldIdCache& cache, OidHighWriter& oidHighs, const FieldId& f);
InputArchive ReadCachedFieldId(InputArchive in, FieldIdCache& cache, OidHighReader& oidHighs, FieldId& f);

}  // namespace orvo
