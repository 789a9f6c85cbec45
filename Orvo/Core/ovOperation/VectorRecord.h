// The run part of a vector field's record in a delta message, and its raw
// element values. After the field and its class come:
//
//   next sequence number   compact
//   insertion runs         compact count n; n times the site through the
//                          SiteId cache, then compact GSN, extended
//                          position, count and sequence number
//   deletion runs          compact count m; m times the site through the
//                          SiteId cache, then compact GSN, extended
//                          position and count
//   element values         compact count k; k elements (raw kinds: their
//                          bytes as they lie in memory, in one block)
//
// The reader decodes into SiteId-keyed values and checks them before any
// site is numbered or any history changes.
#pragma once

#include <span>
#include <vector>

#include "ovObject/ReflectionByteCode.h"
#include "ovOperation/IdCache.h"
#include "ovOperation/VectorRuns.h"
#include "ovUtils/RawBuffer.h"

namespace orvo {

class SiteIdMap;

struct WireInsertionRun {
  SiteId site{};
  GSN gsn = 0;
  int32 position = 0;
  int32 count = 0;
  int32 seq = 0;
  friend bool operator==(const WireInsertionRun&, const WireInsertionRun&) = default;
};

struct WireDeletionRun {
  SiteId site{};
  GSN gsn = 0;
  int32 position = 0;
  int32 count = 0;
  friend bool operator==(const WireDeletionRun&, const WireDeletionRun&) = default;
};

struct WireVectorRuns {
  int32 nextSeq = 0;
  std::vector<WireInsertionRun> insertions;
  std::vector<WireDeletionRun> deletions;
  friend bool operator==(const WireVectorRuns&, const WireVectorRuns&) = default;
};

// Writes the next sequence number and the runs (in list order, sites
// known to sites: ProgrammingErrorException otherwise).
void WriteVectorRecordRuns(Archive& ar, SiteIdCache& cache, const SiteIdMap& sites, int32 nextSeq,
                           std::span<const InsertionRunValue> insertions,
                           std::span<const DeletionRunValue> deletions);
// Reads them. Every number must fit int32, every run hold at least one
// element, and each list's runs ascend without overlapping, ending within
// int32; otherwise DeserialisationException (EndOfStreamException when the
// bytes end too soon), and out is unchanged.
InputArchive ReadVectorRecordRuns(InputArchive in, SiteIdCache& cache, WireVectorRuns& out);
// The runs with local site numbers (SiteIds met for the first time get new
// numbers), replacing the lists' runs; the insertions' next sequence number
// is the record's.
void MakeLocalVectorRuns(SiteIdMap& sites, const WireVectorRuns& runs, InsertionRunList& insertions,
                         DeletionRunList& deletions);

// How the elements of a vector field travel, from the field's type: a
// vector of scalars (byte codes 1 to 15) or enumerations, and both string
// types (as characters), as raw bytes; a vector of anything else element by
// element through the byte-code value coder. Pointers and references mean
// nothing at another site: such a vector is never sent.
enum class VectorElementCoding { Raw, ByteCode, NotSendable };

struct VectorFieldElements {
  VectorElementCoding coding = VectorElementCoding::Raw;
  int32 size = 1;
  ReflectionByteCode element;  // the element type
};

VectorFieldElements VectorElementsOf(const ReflectionByteCode& fieldType);

// Element values of a raw kind: the compact count k and k * size bytes.
// elements holds k * size bytes.
void WriteRawVectorValues(Archive& ar, const RawBuffer& elements, int32 size);
// Reads them into out (replacing its bytes); count gets k. The bytes must
// be there before anything is allocated (EndOfStreamException); k * size
// beyond int32 raises DeserialisationException.
InputArchive ReadRawVectorValues(InputArchive in, int32 size, RawBuffer& out, int32& count);

}  // namespace orvo
