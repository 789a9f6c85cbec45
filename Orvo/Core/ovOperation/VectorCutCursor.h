// The records of one vector field for the messages of a long delta, each
// ending at a cut (DeltaSectionWriter::upto), taken from what the field's
// history held once: the sender's counterpart of CutRecords.
//
// Writing a cut record straight from the history walks all of it (every
// insertion node, every deletion run) to find where the runs beyond the cut
// lie, whatever the record carries; a delta of many messages walked it once
// per message and once more per size it tried. A cursor keeps the nodes of
// the runs the peer lacked when it was made, in list order, with a tree of
// their elements the peer still lacks, and the deletion runs with the
// elements they cover below each: a record then costs what it carries
// (and a logarithm per node and deletion run it sends), and the estimate of
// the runs below an end comes from prefix sums.
//
// A cursor holds while the history does not change: its owner keeps it as
// long as the machine's time and the peer's time it was made for stay as
// they were (VectorCutCursors). The values are read from the vector when a
// record is written, by their live index, so that elements of any kind go.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "ovOperation/FieldId.h"
#include "ovOperation/VectorRuns.h"
#include "ovOperation/VectorTime.h"

namespace orvo {

// A stretch of the values a record carries: live elements of the vector
// from index on, or (placeholder) default elements.
struct ValueStretch {
  bool placeholder = false;
  int32 index = 0;
  int32 count = 0;
};

class VectorCutCursor {
 public:
  // From the history as it stands, for a peer that holds what known covers;
  // elementSize: an element's size in memory (for the estimate).
  VectorCutCursor(const VectorInsertionsAndDeletions& history, const VectorTime& known, int32 elementSize);

  // Whether the record of the operations in [known, upto) is taken from the
  // cursor: known covers what it covered before (the peer holds more with
  // each message), and upto holds, of every site, at least what known or
  // the current time holds, whichever is less (no run the peer holds lies
  // beyond the cut). Without upto: whether the estimate for known is.
  bool Serves(const VectorTime& known, const VectorTime* upto, const VectorTime& current) const;
  // Whether the record of all the peer at known lacks is taken from the
  // cursor, at current as its end: it serves that end, and none of its runs
  // lies at or beyond it (a site may hold operations its time does not
  // cover, which go with the whole delta).
  bool ServesWhole(const VectorTime& known, const VectorTime& current) const;
  // The record of the operations in [known, upto) (Serves must hold): its
  // runs in list order, at their positions at the cut, and the stretches of
  // the values of their elements, as writing the record straight from the
  // history gives them. Moves the cursor on to known; upto leaves it as it
  // is, so that a message may be tried at several ends.
  void Record(const VectorTime& known, const VectorTime& upto, std::vector<InsertionRunValue>& insertions,
              std::vector<DeletionRunValue>& deletions, std::vector<ValueStretch>& stretches);
  // Adds to perEnd[k] the estimate of the runs that go with ends[k] and not
  // with an end before it (runs beyond every end: perEnd[ends.size()]), as
  // EstimateVectorSection counts them.
  void Estimate(const VectorTime& known, std::span<const VectorTime> ends, std::vector<uint64>& perEnd) const;

 private:
  struct Node {  // a node of lacked insertion runs (see RunWalk's stretches)
    InsertionRunValue first;
    bool unit = false;
    int64 Runs() const { return unit ? first.count : 1; }
  };
  struct Site {
    int32 site = 0;
    std::vector<uint32> insertions;  // lacked nodes by first GSN
    std::vector<uint32> deletions;   // lacked deletion runs by GSN
    std::size_t nextInsertion = 0, nextDeletion = 0;  // the first not below the cursor's time
    int64 reach = 0;  // past the GSNs of its runs
    std::vector<std::size_t> partial;     // unit nodes of insertions[0, nextInsertion) not all below it
    // The estimate's prefix sums: runs of one GSN by GSN; stretches of
    // several by their first GSN and by their end.
    std::vector<int64> singleGsn;
    std::vector<uint64> singleBytes;  // [i]: bytes of singleGsn[0, i)
    std::vector<int64> stretchStart, stretchEnd;
    std::vector<uint64> startBytes, endBytes;            // [i]: a run's bytes of the first i
    std::vector<unsigned __int128> startSum, endSum;     // [i]: bytes times start (end) of the first i
  };

  // Puts the runs found (GSN and index, in list order; with their sites'
  // slots unless all are of one site) in the order of their sites in
  // sites_, perSlot of each, each site's by GSN, then list order.
  static void GroupBySiteAndGsn(std::vector<uint64>& found, std::vector<uint32>& slots,
                                std::span<const std::size_t> perSlot, std::vector<uint64>& scratch);
  // Gives the runs below known (the peer holds them now).
  void MoveTo(const VectorTime& known);
  void SetLeft(std::size_t node, int64 left);
  int64 LeftBelow(std::size_t node) const;  // lacked elements of nodes_[0, node)
  // The bytes of the estimate of the site's runs below x.
  static uint64 EstimateBelow(const Site& s, int64 x);

  std::vector<Node> nodes_;                // list order
  std::vector<DeletionRunValue> deletions_;  // every deletion run, list order
  std::vector<int64> coveredBelow_;        // per deletion run: elements the ones before it cover
  std::vector<int64> left_;                // per node: elements the cursor's time lacks
  std::vector<int64> tree_;                // a Fenwick tree over left_
  std::vector<Site> sites_;
  VectorTime time_;                        // what the peer holds as the cursor stands
};

// The cursors of the long fields of one writer's delta, kept while the
// machine's time and the peer's time they were made for stay as they were.
class VectorCutCursors {
 public:
  // Histories of fewer nodes and deletion runs than this are written
  // straight: walking them costs little.
  static constexpr int64 kDefaultFrom = 1024;
  explicit VectorCutCursors(int64 from = kDefaultFrom) : from_(from) {}

  // Drops every cursor unless made at these times.
  void KeepFor(const VectorTime& current, const VectorTime& peer);
  void Clear() { cursors_.clear(); }
  // The cursor of the field for a peer at known that serves the record up
  // to upto (null: the estimate), made when missing; null for a short
  // history or when the cursor does not serve it.
  VectorCutCursor* For(const FieldId& field, const VectorInsertionsAndDeletions& history, const VectorTime& known,
                       const VectorTime* upto, int32 elementSize);
  // Whether the cursors are kept for the machine's time current: only then
  // does a record of the whole delta come from them.
  bool KeptFor(const VectorTime& current) const { return current == current_; }
  // The cursor made for the field (for a long history) that serves the
  // record of all a peer at known lacks, ending at the time the cursors are
  // kept for (Current); null when none does. Makes none: a whole delta
  // that needed no estimate is written straight.
  VectorCutCursor* ForWhole(const FieldId& field, const VectorTime& known) const;
  const VectorTime& Current() const { return current_; }

 private:
  int64 from_;
  VectorTime current_, peer_;
  std::map<FieldId, std::unique_ptr<VectorCutCursor>> cursors_;
};

}  // namespace orvo
