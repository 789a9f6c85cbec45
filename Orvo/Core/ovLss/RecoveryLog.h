// The texts through which opening, recovery and dumps describe the store:
// log positions, flush units and the root block.
//
//   log position   { seg=3 offset=00000200 }
//   flush unit     <FU in seg 3 [00000200,00000400) crc= 1a2b3c4d cpid= {...} fsn= 2 nextseg= 4 size= 00000011>
//
// Offsets, sizes and CRCs print as 8 lower-case hex digits, other numbers in
// decimal, a check-point id as braced GUID text.
#pragma once

#include "ovLss/LogRecords.h"
#include "ovLss/LssFormat.h"

namespace orvo {

class TextWriter;

// 8 lower-case hex digits.
void WriteHex8(TextWriter& w, uint32 v);
// 16 lower-case hex digits.
void WriteHex16(TextWriter& w, uint64 v);
// A seid as "high.low", both in 8 hex digits.
void WriteSeid(TextWriter& w, Seid seid);

void WriteLogPosition(TextWriter& w, SegmentLocation at);

// A flush unit whose header, as read at `offset` of segment `segId`, is h.
// The header fields are printed only when the offset lies inside the segment.
void WriteFlushUnit(TextWriter& w, int32 segId, int32 offset, const FlushUnitHeader& h, int32 segmentSize,
                    int32 sectorSize);

// "Root block diagnostic information", the header fields and the state of
// both divisions.
void WriteRootBlockDiagnostics(TextWriter& w, const RootBlock& rb);

}  // namespace orvo
