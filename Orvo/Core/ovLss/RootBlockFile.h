// The root block of a store file as the store reads and writes it: the
// header, the graceful-shutdown mark and the two alternately written
// divisions.
//
// Every write here is framed by durability barriers (IRAS::Sync): what was
// written before reaches the device before the root block points at it, and
// the root block write itself is durable before the caller goes on. So a
// division never names log bytes that a power loss could still take away,
// and a store is never left with a header but no valid division: a new
// store's first division is made durable before its header's magic is
// written.
#pragma once

#include <optional>
#include <utility>

#include "ovLss/LssFormat.h"

namespace orvo {

class IRAS;

class RootBlockFile {
 public:
  explicit RootBlockFile(IRAS& ras) : ras_(ras) {}

  // Whether the random-access store holds no store yet: it is empty, or a
  // creation was cut short before the header reached it (the file is no
  // longer than one growth step and holds nothing but zeros outside the
  // division areas). Any other content is never formatted over.
  static bool HoldsNoStore(IRAS& ras);

  // Reads and checks the root block (see DecodeRootBlock for the checks and
  // their texts); the division in force sets the sequence number.
  RootBlock Read();

  // Writes the next division (sequence number + 1, A for even numbers, B for
  // odd ones) in one write, between two barriers. Where the place it goes to
  // failed its check when read and still carries that number in a copy of
  // its sequence number, the number after it of the same parity is taken.
  void CommitDivision(const DivisionBody& body);

  // The header of a new store, both halves in one write with the graceful
  // mark 0, between two barriers. Call after the first CommitDivision.
  void WriteNewHeader(int32 segmentSize);

  // Bytes 1024 to 2047 of the header with the graceful mark, between two
  // barriers.
  void WriteGracefulShutdown(bool graceful);

  // The sequence number of the division last read or written (0 for a new
  // store).
  int32 GetSequence() const { return sequence_; }

 private:
  IRAS& ras_;
  int32 sequence_ = 0;
  // The two copies of the sequence number that the division out of force
  // held when read, where it failed its check; none once this store wrote
  // that place.
  std::optional<std::pair<int32, int32>> leftOver_;
};

}  // namespace orvo
