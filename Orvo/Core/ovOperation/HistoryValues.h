// The values the history maps keep besides Vdom, run lists and position
// intervals: the per-site offsets of a 64-bit counter field, the key
// presence of a set field and the objects a site created.
#pragma once

#include <vector>

#include "ovPersistStore/Oid.h"
#include "ovUtils/Archive.h"
#include "ovUtils/BasicTypes.h"

namespace orvo {

// One site's offsets on a counter field: the GSN of its latest offset and
// their sum.
struct OffsetOp {
  int32 gsn = -1;
  int64 offset = 0;
  friend bool operator==(const OffsetOp&, const OffsetOp&) = default;
};

// Site number -> OffsetOp, ascending by site.
class OffsetOpsOnInt64Field {
 public:
  using Entry = std::pair<int32, OffsetOp>;

  // The entry of site, made (GSN -1, offset 0) when absent.
  OffsetOp& operator[](int32 site);
  const OffsetOp* Find(int32 site) const noexcept;
  // A local offset: adds delta (wrapping) and takes gsn.
  void AddOffset(int32 site, int32 gsn, int64 delta);
  const std::vector<Entry>& Entries() const noexcept { return entries_; }

  // Compact count; per entry the compact site, compact GSN and the offset
  // as 8 raw little-endian bytes. Sites must ascend.
  void Serialise(Archive& ar) const;
  InputArchive Deserialise(InputArchive in);
  friend bool operator==(const OffsetOpsOnInt64Field&, const OffsetOpsOnInt64Field&) = default;

 private:
  std::vector<Entry> entries_;
};

// Key -> three values, ascending by key.
class KeyPresentInfo {
 public:
  struct Entry {
    int32 key = 0;
    int32 values[3] = {0, 0, 0};
    friend bool operator==(const Entry&, const Entry&) = default;
  };
  Entry& operator[](int32 key);
  const std::vector<Entry>& Entries() const noexcept { return entries_; }

  // Compact count; per entry the compact key and the three compact values.
  // Keys must ascend.
  void Serialise(Archive& ar) const;
  InputArchive Deserialise(InputArchive in);
  friend bool operator==(const KeyPresentInfo&, const KeyPresentInfo&) = default;

 private:
  std::vector<Entry> entries_;
};

// An object a site made persistent while recording, with the GSN of the
// operation that made it.
struct t_oids {
  int64 t = 0;
  OID oid;
  friend bool operator==(const t_oids&, const t_oids&) = default;
};
using TOidsVector = std::vector<t_oids>;

// Compact count; per element the compact t (its low 32 bits) and the OID.
void SerialiseTOids(Archive& ar, const TOidsVector& v);
InputArchive DeserialiseTOids(InputArchive in, TOidsVector& v);

}  // namespace orvo
