// OID spaces on a replication stream. Each site numbers its OID spaces on
// its own; across sites a space is named by its OidSpaceGuid. On one
// direction of a connection every OidHigh travels as the sender's number,
// and the first time a number occurs it is announced with its guid:
//
//   0                     compact 0
//   already announced     compact h
//   first occurrence      byte 255, compact h, the 16 bytes of its guid
//
// A compact integer never starts with a byte above 240, so a reader takes
// any first byte from 241 to 255 as an announcement. The writer and reader
// of one direction see the same bytes in the same order, so every number is
// announced exactly once per direction and understood after that.
//
// One writer and one reader exist per direction of a connection and are
// used by the one thread that serves that direction.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "ovOperation/UndoNotes.h"
#include "ovPersistStore/Oid.h"
#include "ovPersistStore/OidSpace.h"
#include "ovPersistStore/Pref.h"
#include "ovUtils/Archive.h"

namespace orvo {

class OidSpaceMap;

// The sender's half: set as an Archive's item serialiser around one value,
// or called directly.
class OidHighWriter final : public IItemSerialiser {
 public:
  static constexpr octet kAnnouncement = 255;

  OidHighWriter() = default;
  explicit OidHighWriter(OidSpaceMap* map) : map_(map) {}
  OidHighWriter(const OidHighWriter&) = delete;
  OidHighWriter& operator=(const OidHighWriter&) = delete;

  void SetOidSpaceMap(OidSpaceMap* map) { map_ = map; }

  // Writes *oidHigh in the stream form. A number the OidSpaceMap has no
  // guid for is traced and raises ProgrammingErrorException: announcing it
  // with made-up bytes would join unrelated spaces at the receivers.
  void Serialise(Archive& ar, const uint32* oidHigh) override;
  void Write(Archive& ar, OidHigh high) { Serialise(ar, &high); }

  bool IsAnnounced(OidHigh high) const { return announced_.count(high) != 0; }
  int64 GetAnnouncementCount() const { return announcements_; }

  // What the writer has announced, to go back to when a message written
  // since is thrown away.
  struct Announced {
    std::set<OidHigh> highs;
    int64 count = 0;
  };
  Announced Save() const { return {announced_, announcements_}; }
  void Restore(Announced a) {
    announced_ = std::move(a.highs);
    announcements_ = a.count;
  }
  // The same without a copy: from Mark on, the writer notes what it
  // announces; Undo forgets those announcements, Keep the notes.
  void Mark() noexcept {
    newlyAnnounced_.Mark();
    countAtMark_ = announcements_;
  }
  void Undo() noexcept {
    if (!newlyAnnounced_.Marked()) return;
    for (const OidHigh high : newlyAnnounced_.Notes()) announced_.erase(high);
    announcements_ = countAtMark_;
    newlyAnnounced_.Clear();
  }
  void Keep() noexcept { newlyAnnounced_.Clear(); }

 private:
  OidSpaceMap* map_ = nullptr;
  std::set<OidHigh> announced_;
  int64 announcements_ = 0;
  UndoNotes<OidHigh> newlyAnnounced_;
  int64 countAtMark_ = 0;
};

// The receiver's table: the sender's OidHigh -> the local one.
class OidHighConversionMap {
 public:
  // The local number of the sender's remote; false when it was never
  // announced.
  bool Find(OidHigh remote, OidHigh& local) const;
  // Enters (or overwrites) the translation of remote.
  void Set(OidHigh remote, OidHigh local) { map_[remote] = local; }
  std::size_t Size() const { return map_.size(); }

 private:
  std::map<OidHigh, OidHigh> map_;
};

// The receiver's half: installed as the thread's OidHigh deserialiser around
// the decoding of one value (OidHighDeserialiserScope), or called directly.
//
// A checking copy (made from the reader of a connection) reads a message
// ahead of the real reader without changing anything outside itself: a
// guid that the OidSpaceMap does not know yet gets a provisional local
// number, counted from the top of the OidHigh range down, and no space is
// allocated. Both kinds note the local numbers of the spaces first met
// since BeginMessage.
class OidHighReader final : public IOidHighDeserialiser {
 public:
  explicit OidHighReader(OidSpaceMap* map) : map_(map) {}
  // A checking copy of real: the same conversions so far.
  struct CheckingCopy {};
  OidHighReader(const OidHighReader& real, CheckingCopy);
  OidHighReader(const OidHighReader&) = delete;
  OidHighReader& operator=(const OidHighReader&) = delete;

  // Reads one OidHigh in the stream form and gives its local number. An
  // announcement maps the sender's number to the local space of its guid
  // (a guid met for the first time gets a new local space); an all-zero
  // guid or an announced 0 is refused. A number never announced is traced
  // and refused. Both refusals raise DeserialisationException.
  InputArchive DeserialiseOidHigh(InputArchive in, OidHigh* high) override;
  InputArchive Read(InputArchive in, OidHigh& high) { return DeserialiseOidHigh(in, &high); }

  const OidHighConversionMap& GetConversionMap() const { return conversion_; }
  int64 GetAnnouncementCount() const { return announcements_; }
  bool IsChecking() const { return checking_; }

  // Forgets the spaces first met so far.
  void BeginMessage() { newSpaces_.clear(); }
  // Whether the local number names a space first met since BeginMessage.
  bool IsNewSpace(OidHigh local) const { return newSpaces_.count(local) != 0; }

 private:
  // The local number of the announced guid.
  OidHigh LocalOf(const OidSpaceGuid& guid);

  OidSpaceMap* map_;
  OidHighConversionMap conversion_;
  int64 announcements_ = 0;
  bool checking_ = false;
  std::set<OidHigh> newSpaces_;
  // Checking copies: guids not in the map, by their provisional numbers.
  std::map<OidSpaceGuid, OidHigh, bool (*)(const OidSpaceGuid&, const OidSpaceGuid&)> provisional_{&GuidBefore};
  static bool GuidBefore(const OidSpaceGuid& a, const OidSpaceGuid& b);
};

// An OID on a stream: its OidHigh through the writer, then, when that is
// not 0, its compact OidLow. The null OID is the single byte 0.
void WriteStreamOid(Archive& ar, OidHighWriter& writer, OID oid);
InputArchive ReadStreamOid(InputArchive in, OidHighReader& reader, OID& oid);

// Sets an archive's item serialiser for the guard's lifetime.
class ItemSerialiserScope {
 public:
  ItemSerialiserScope(Archive& ar, IItemSerialiser* s) : ar_(ar), previous_(ar.GetItemSerialiser()) {
    ar.SetItemSerialiser(s);
  }
  ~ItemSerialiserScope() { ar_.SetItemSerialiser(previous_); }
  ItemSerialiserScope(const ItemSerialiserScope&) = delete;
  ItemSerialiserScope& operator=(const ItemSerialiserScope&) = delete;

 private:
  Archive& ar_;
  IItemSerialiser* previous_;
};

}  // namespace orvo
