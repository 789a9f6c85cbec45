// Every sound flush unit of a store file, found by reading the file whole:
// what an opening decides from when the store crashed or a root block
// division fails its check (see LSS::Open).
//
// Each segment is read from its start: a sound unit (its size fits, its CRC
// matches, it names a fsn from 1 and a next segment the file may hold) is
// taken and passed over whole; where none begins, the next sector is tried.
// So a unit left from an earlier use of a segment is found as well as the
// log's own, and the units after a damaged one too.
#pragma once

#include <unordered_map>
#include <vector>

#include "ovLss/LogRecords.h"

namespace orvo {

class LogReader;

struct FoundUnit {
  SegmentLocation at;
  int32 size = 0;    // of its payload
  int32 length = 0;  // padded to the sector size
  Guid cpid;
  int32 fsn = 0;
  int32 nextSegId = 0;
  int64 commits = 0;  // those that carry their transaction's number
  // The transaction numbers of its first and last commit (-1: it has none).
  int64 first = -1;
  int64 last = -1;
};

struct FileUnits {
  // The sound units that may be newer than the division in force: those
  // without a commit, those of its interval (`cpid`), and those whose last
  // commit is numbered from the scan's `from` on. Units whose commits are
  // all numbered below it are older and only counted in `highest`.
  std::vector<FoundUnit> units;
  std::unordered_map<uint64, std::size_t> at;  // units by PlaceKey
  // For each segment id (index 0 unused) up to the file's last segment:
  // where the sound units from its start end, as far as a read of the
  // segment may go.
  std::vector<int32> readable;
  int64 highest = -1;  // the highest transaction number a sound unit carries
};

// Reads segments 1 to the last the file holds (a part of one counts) through
// reader. A unit counts only when its next segment id lies in 1 to
// maxNextSegId (and is not its own). Records of a sound unit that do not
// parse raise CorruptLSSException, as they would in any read.
FileUnits ScanFileUnits(LogReader& reader, int64 fileSize, int32 segSize, int32 sectorSize, int32 maxNextSegId,
                        const Guid& cpid, int64 from);

constexpr uint64 PlaceKey(SegmentLocation at) {
  return (static_cast<uint64>(static_cast<uint32>(at.segId)) << 32) | static_cast<uint32>(at.offset);
}

// The sound unit the scan found at a place, or null.
inline const FoundUnit* FoundAt(const FileUnits& found, SegmentLocation at) {
  const auto i = found.at.find(PlaceKey(at));
  return i == found.at.end() ? nullptr : &found.units[i->second];
}

// Where the sound flush units from a segment's start end, for a segment past
// the file's last (nothing) or one the scan read.
inline int32 ReadableOf(const FileUnits& found, int32 segId) {
  return segId >= 1 && segId < static_cast<int32>(found.readable.size()) ? found.readable[segId] : 0;
}

}  // namespace orvo
