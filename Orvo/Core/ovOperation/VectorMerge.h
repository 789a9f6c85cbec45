// Merging the operations of a vector field between replicas, as functions
// over run lists and the vector's bytes; the delta messages carry what the
// writer half selects here and hand it to the reader half.
//
// Writer, per field with pending operations: select the runs the peer does
// not hold (`SelectRunsForPeer`), cut the selected insertion runs into the
// live ranges that no local deletion covers (`LiveRangesOf`) and send the
// elements at those live indices.
//
// Reader, per received record: with C the common vector time (the per-site
// minimum of the local time and the sender's), drop the received insertion
// runs C covers (`DropKnownInsertions`); when anything is left, merge the
// rest into the local history and edit the vector so that it shows every
// element inserted and not erased on either side
// (`MergeRemoteVectorRuns`).
#pragma once

#include <span>
#include <vector>

#include "ovOperation/VectorRuns.h"
#include "ovUtils/RawBuffer.h"

namespace orvo {

// How a vector's elements are held: their size, and how to destroy n
// constructed elements (null for raw kinds, whose bytes are all there is),
// which is called with the kind's context.
struct VectorElementKind {
  int32 size = 1;
  void (*destroy)(void* first, int32 n, const void* context) = nullptr;
  const void* context = nullptr;

  void Destroy(void* first, int32 n) const {
    if (destroy != nullptr && n > 0) destroy(first, n, context);
  }
};

// Told of every change the merge makes to the vector, with live indices.
class IVectorEditSink {
 public:
  virtual void OnVectorInsert(int32 first, int32 count) = 0;
  virtual void OnVectorErase(int32 first, int32 count) = 0;

 protected:
  ~IVectorEditSink() = default;
};

// A stretch of live elements: its first live index and its length.
struct LiveRange {
  int32 index = 0;
  int32 count = 0;
  friend bool operator==(const LiveRange&, const LiveRange&) = default;
};

// The insertion and deletion runs whose GSN is at least known.Get(their
// site), in list order. False when there are none of either.
bool SelectRunsForPeer(VectorInsertionsAndDeletions& history, const VectorTime& known,
                       std::vector<InsertionRunValue>& insertions, std::vector<DeletionRunValue>& deletions);

// The live ranges of the given insertion runs (ascending) that no run of
// deletions covers, in order; returns their total length.
int64 LiveRangesOf(DeletionRunList& deletions, std::span<const InsertionRunValue> insertions,
                   std::vector<LiveRange>& out);

// Appends the elements of the ranges, each size bytes, to out.
void GatherRawElements(const RawBuffer& vector, int32 size, std::span<const LiveRange> ranges, RawBuffer& out);

// The number of elements of the insertion runs that the deletion runs do
// not cover: the number of values a record must carry.
int64 CountLiveElements(const InsertionRunList& insertions, const DeletionRunList& deletions);

// Drops the received insertion runs with GSN below common.Get(site), and
// their values (destroyed unless the kind is raw); values holds the live
// elements of the received runs in order and keeps those of the rest.
// Raises DeserialisationException, changing nothing, when the number of
// values is not the number of live elements. Returns whether any insertion
// or deletion run is left to apply.
bool DropKnownInsertions(const VectorTime& common, InsertionRunList& insertions, const DeletionRunList& deletions,
                         RawBuffer& values, const VectorElementKind& kind);

// The steps on insertion runs that every merge of received runs takes,
// whatever holds the deleted positions (deletion runs for vectors of values,
// covered positions for vectors of references):
//
// Raises DeserialisationException when merging received into history could
// take a position beyond int32; end is the largest end of any other list
// taking part.
void CheckMergedPositions(const InsertionRunList& history, const InsertionRunList& received, int64 end);
// Splits off history the local runs that common does not cover (into
// concurrent, re-basing the rest) and transforms them and the received runs
// against each other, ties by SiteId through the map: both lists are then
// in final positions.
void TransformConcurrentRuns(InsertionRunList& history, const VectorTime& common, const SiteIdMap& map,
                             InsertionRunList& received, InsertionRunList& concurrent);
// Interleaves the received and the concurrent runs (final positions) and
// merges them into history, whose next sequence number becomes nextSeq
// when larger. Both lists end empty.
void FoldTransformedRuns(InsertionRunList& history, InsertionRunList& received, InsertionRunList& concurrent,
                         int32 nextSeq);

// The apply pass of a merge: the received insertions and deletions in final
// positions, local the local deletions in final positions (not yet united
// with the received ones), values the values of the received live elements
// in order. The vector gets the elements inserted and not erased, and loses
// the local elements the received deletions erase; then each change is told
// to the sink (may be null), in order, with the live index it had as the
// changes before it left the vector. Costs one pass over the vector from the
// first change on (the elements before it stay where they are), and a
// search of the local deletions per change. Returns false when the vector
// does not hold what the history describes (a live index beyond its end):
// the changes are then kept within its bounds.
bool ApplyMergedRuns(const InsertionRunList& insertions, const DeletionRunList& deletions, DeletionRunList& local,
                     const RawBuffer& values, RawBuffer& vector, const VectorElementKind& kind,
                     IVectorEditSink* sink);

// A received record whose runs bring the operations of one site from a GSN
// on (besides any the receiver may hold already), cut into the records of
// that site's operations up to rising cuts: the record as its sender would
// have sent it at each cut. Each holds the runs of the operations below its
// cut not given yet, at their positions as if no run of the operations from
// the cut on had been inserted, and the values of their elements that are
// live at the cut, in order; an element that a deletion from the cut on
// erases has no value in the record, and is given as a zero element, as a
// sender's cut record gives it. The runs of other sites, and the site's
// below that GSN, go with the first cut. Merging the cut records one after
// another, each with the vector time of its cut, leaves the receiver as
// merging the whole record does.
class CutRecords {
 public:
  // The runs in list order (site numbers local); values: the live elements
  // of the insertions after the deletions, in order, size bytes each (raw),
  // taken over.
  CutRecords(int32 site, GSN from, std::vector<InsertionRunValue> insertions,
             std::vector<DeletionRunValue> deletions, RawBuffer& values, int32 size);

  // Merges the GSN of every run of the site from `from` on into out, which
  // is ascending and stays so.
  void CollectGsns(std::vector<GSN>& out) const;
  // The record at the cut upto (above the last one): out's lists and values
  // are replaced. Raises DeserialisationException when a run of an
  // operation from upto on lies inside a deletion run below it, which no
  // sender's record holds.
  void Next(GSN upto, std::vector<InsertionRunValue>& insertions, std::vector<DeletionRunValue>& deletions,
            RawBuffer& values);

 private:
  // The site's GSN of a run from `from` on; -1 for a run that goes with the
  // first cut.
  template <class Run>
  int64 Key(const Run& r) const {
    return r.site == site_ && r.gsn >= from_ ? r.gsn : -1;
  }
  // The elements of insertions[0, i) not given yet.
  int64 LeftBelow(std::size_t i) const;
  void Give(std::size_t i);

  int32 site_;
  GSN from_;
  int32 size_;
  std::vector<InsertionRunValue> insertions_;
  std::vector<DeletionRunValue> deletions_;
  RawBuffer values_;
  std::vector<int64> valueAt_;  // per insertion run: its first value's index
  std::vector<int32> left_;     // per insertion run: its elements not given yet
  std::vector<int64> tree_;     // a Fenwick tree over left_
  std::vector<std::size_t> insertionOrder_, deletionOrder_;  // by key
  std::size_t insertionNext_ = 0, deletionNext_ = 0;
  int64 lastCut_ = -1;
};

// Merges received runs (insertions and deletions, site numbers local; the
// values of the live received elements in order) into the field's history
// and its vector:
// - the local runs common does not cover are split off and transformed
//   against the received ones (ties by SiteId through the map);
// - each side's deletions are shifted for the other side's insertions;
// - the vector receives the new live elements and loses the elements the
//   received deletions erase, each change told to the sink (may be null);
// - the deletions are united, the insertions interleaved and merged, and
//   the next sequence number becomes nextSeq when larger;
// - a field without history and elements takes the received runs as they
//   are and the values as its vector, told to the sink as one insertion.
// The received lists and values are consumed (left empty, their storage
// kept for the next record). Raises DeserialisationException
// before changing anything when positions would leave the int32 range or
// the values do not match the runs. Returns false when the vector does not
// hold what its history describes (a live index beyond its end): the edits
// are then kept within its bounds, and the caller reports the field.
bool MergeRemoteVectorRuns(VectorInsertionsAndDeletions& history, const VectorTime& common, const SiteIdMap& map,
                           InsertionRunList& insertions, DeletionRunList& deletions, int32 nextSeq,
                           RawBuffer& values, RawBuffer& vector, const VectorElementKind& kind,
                           IVectorEditSink* sink);

}  // namespace orvo
