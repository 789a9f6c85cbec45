/*
 * Turns log positions, flush units and root blocks into text appended to the caller's TextWriter.
 * The larger writers are built from WriteHex8 and the stream operators, and no state is kept
 * between calls. No value is rejected, so a damaged header can be printed as it was read.
 */
#include "ovLss/RecoveryLog.h"

#include <cstdio>

#include "ovUtils/TextWriter.h"

namespace orvo {

void WriteHex8(TextWriter& w, uint32 v) {
  // Room for eight digits and the terminator that snprintf adds; only the digits are passed on.
  char text[9];
  std::snprintf(text, sizeof text, "%08x", v);
  w.WriteUnformatted(text, 8);
}

void WriteHex16(TextWriter& w, uint64 v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  w.WriteUnformatted(text, 16);
}

void WriteSeid(TextWriter& w, Seid seid) {
  WriteHex8(w, seid.high);
  w.Put('.');
  WriteHex8(w, seid.low);
}

void WriteLogPosition(TextWriter& w, SegmentLocation at) {
  w << "{ seg=" << at.segId << " offset=";
  WriteHex8(w, static_cast<uint32>(at.offset));
  w << " }";
}

void WriteFlushUnit(TextWriter& w, int32 segId, int32 offset, const FlushUnitHeader& h, int32 segmentSize,
                    int32 sectorSize) {
  // A damaged header may carry any size: the end is worked out in 64 bits
  // and printed by its low word.
  int64 end = offset + (static_cast<int64>(kFlushUnitHeaderSize) + h.size + sectorSize - 1) / sectorSize * sectorSize;
  // With 512-byte sectors, a header and contents of 513 bytes together round up to 1024, so a unit
  // at 0x200 prints its end as 00000600.
  w << "<FU in seg " << segId << " [";
  WriteHex8(w, static_cast<uint32>(offset));
  w << ',';
  WriteHex8(w, static_cast<uint32>(end));
  w << ')';
  if (offset >= 0 && offset < segmentSize) {
    w << " crc= ";
    WriteHex8(w, h.crc);
    w << " cpid= " << GuidToString(h.cpid) << " fsn= " << h.fsn << " nextseg= " << h.nextSegId << " size= ";
    WriteHex8(w, static_cast<uint32>(h.size));
  }
  w << '>';
}

namespace {

void WriteDivision(TextWriter& w, const char* name, const DivisionState& d) {
  w << "\n  Division " << name << " :  " << (d.valid ? "[valid]" : "[invalid]") << "  recorded CRC= ";
  WriteHex8(w, d.recordedCrc);
  w << "  calculated CRC= ";
  WriteHex8(w, d.calculatedCrc);
  // Both copies of the sequence number are printed, since a torn write can leave them different.
  w << "  msn1= " << d.msn1 << "  msn2= " << d.msn2;
}

}  // namespace

void WriteRootBlockDiagnostics(TextWriter& w, const RootBlock& rb) {
  const RootHeader& h = rb.header;
  w << "Root block diagnostic information" << "\n  schema = " << h.schema << "\n  rootHeaderSize = " << h.rootHeaderSize
    << "\n  rootBlockSize = " << h.rootBlockSize << "\n  segmentSize = " << h.segmentSize
    << "\n  diskSectorSize = " << h.diskSectorSize << "\n  gracefulShutdown = " << int32{h.gracefulShutdown};
  WriteDivision(w, "A", rb.divisionA);
  WriteDivision(w, "B", rb.divisionB);
  w << '\n';
}

}  // namespace orvo
