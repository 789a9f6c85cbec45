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
// The reader decodes into values that name their sites by the record's
// SiteIds and checks them before any site is numbered or any history
// changes.
#pragma once

#include <span>
#include <vector>

#include "ovObject/ReflectionByteCode.h"
#include "ovOperation/IdCache.h"
#include "ovOperation/VectorMerge.h"
#include "ovOperation/VectorRuns.h"
#include "ovUtils/RawBuffer.h"

namespace orvo {

class SiteIdMap;

// A received record's runs, each naming its site by its index in the
// record's SiteIds (sites, in the order the runs first name them): the form
// the local runs take once those indices become local site numbers, so that
// a long record is decoded once and renumbered where it lies.
using WireInsertionRun = InsertionRunValue;
using WireDeletionRun = DeletionRunValue;

struct WireVectorRuns {
  int32 nextSeq = 0;
  std::vector<SiteId> sites;
  std::vector<WireInsertionRun> insertions;
  std::vector<WireDeletionRun> deletions;
  template <class Run>
  const SiteId& SiteOf(const Run& run) const {
    return sites[static_cast<std::size_t>(run.site)];
  }
  friend bool operator==(const WireVectorRuns&, const WireVectorRuns&) = default;
};

// The runs of vector records that the checking pass of a message decoded,
// each with where it began and ended in the message and the SiteId cache
// after it, in the order of the message.
struct KeptVectorRuns {
  struct Entry {
    const octet* at = nullptr;
    InputArchive after;
    WireVectorRuns runs;
    SiteIdCache cacheAfter;
  };
  std::vector<Entry> entries;
  std::size_t taken = 0;
};

// Writes the next sequence number and the runs (in list order, sites
// known to sites: ProgrammingErrorException otherwise).
void WriteVectorRecordRuns(Archive& ar, SiteIdCache& cache, const SiteIdMap& sites, int32 nextSeq,
                           std::span<const InsertionRunValue> insertions,
                           std::span<const DeletionRunValue> deletions);
// The next sequence number and the insertion runs alone: the run part of a
// record of a vector of references, whose deleted positions travel as null
// elements.
void WriteInsertionRecordRuns(Archive& ar, SiteIdCache& cache, const SiteIdMap& sites, int32 nextSeq,
                              std::span<const InsertionRunValue> insertions);
// Reads them as ReadVectorRecordRuns does; out's deletions are left empty.
InputArchive ReadInsertionRecordRuns(InputArchive in, SiteIdCache& cache, WireVectorRuns& out);
// The number of elements of the insertion runs that no deletion run
// covers: the number of values the record carries. The runs must be as
// ReadVectorRecordRuns leaves them (ascending, disjoint).
int64 LiveValueCount(const WireVectorRuns& runs);
// Reads them. Every number must fit int32, every run hold at least one
// element, and each list's runs ascend without overlapping, ending within
// int32; otherwise DeserialisationException (EndOfStreamException when the
// bytes end too soon), and out is unchanged.
InputArchive ReadVectorRecordRuns(InputArchive in, SiteIdCache& cache, WireVectorRuns& out);
// The runs with local site numbers (SiteIds met for the first time get new
// numbers), as values in list order, taken from runs (left empty).
void LocalVectorRuns(SiteIdMap& sites, WireVectorRuns&& runs, std::vector<InsertionRunValue>& insertions,
                     std::vector<DeletionRunValue>& deletions);
// The same, replacing the lists' runs; the insertions' next sequence number
// is the record's.
void MakeLocalVectorRuns(SiteIdMap& sites, WireVectorRuns&& runs, InsertionRunList& insertions,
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

// The element values of one record, in a buffer of their own, as read from
// a message; the holder owns them: whatever elements are left in Buffer()
// when it goes are destroyed by their byte code (nothing for raw kinds).
// MergeRemoteVectorRuns and DropKnownInsertions take them through Kind().
class VectorValues {
 public:
  explicit VectorValues(const VectorFieldElements& elements);
  ~VectorValues() { Clear(); }
  VectorValues(const VectorValues&) = delete;
  VectorValues& operator=(const VectorValues&) = delete;

  RawBuffer& Buffer() { return buffer_; }
  // Destroys the elements held (byte-code kinds) and empties the buffer.
  void Clear();
  // The element kind for the merge: its size and, for byte-code kinds, how
  // its elements are destroyed.
  const VectorElementKind& Kind() const { return kind_; }
  const VectorFieldElements& Elements() const { return elements_; }
  int32 Count() const { return buffer_.SizeBytes() / elements_.size; }

 private:
  VectorFieldElements elements_;
  VectorElementKind kind_;
  RawBuffer buffer_;
};

// Writes the element values of a record: the compact count k of the
// ranges' elements, then the elements at those live indices of the vector,
// raw kinds as one block per range, others one by one through the
// byte-code coder (OidHighs through the archive's item serialiser, which
// the caller sets). A range outside the vector raises
// ProgrammingErrorException.
void WriteVectorValues(Archive& ar, const RawBuffer& vector, const VectorFieldElements& elements,
                       std::span<const LiveRange> ranges);
// Reads them into out (emptied first): raw kinds by one copy, others each
// constructed by byte code and read (OidHighs through the thread's OidHigh
// deserialiser). Counts are checked against the bytes left before anything
// is allocated; a failure leaves out empty, every element read so far
// destroyed. A kind that is not sendable raises DeserialisationException.
InputArchive ReadVectorValues(InputArchive in, VectorValues& out);

}  // namespace orvo
