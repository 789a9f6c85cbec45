// Statistics and the text dump of a store (GetStats and Dump of
// ILogStructuredStore), over the narrow view of the store that the store
// hands them: the dump depends on the store's parts, never on the store.
#pragma once

#include "ovUtils/BasicTypes.h"
#include "ovUtils/xstring.h"

namespace orvo {

class ILogStructuredStore;
class IRAS;
class RPM7;
class SegmentCache;
class SegmentUsageTable;
class SegmentWriter;
class TextWriter;
struct LssDumpOptions;
struct LssStats;

// What the statistics and the dump read of a store. The store checks first
// that its background threads have not failed and that the caller is outside
// a transaction of its own.
struct LssDumpView {
  // Reading serial elements and the packet map's children.
  ILogStructuredStore& elements;
  // Null for a read-only store, whose log does not move; otherwise its
  // mutex is held for the walk, after the open flush unit is closed.
  SegmentWriter* writer;
  RPM7& map;
  SegmentUsageTable& sut;
  SegmentCache& cache;
  IRAS& ras;
  // The counters, read with the segment writer mutex held: they move only
  // under it.
  const int32& numCheckPoints;
  const int32& mssn;
  const int64& numTransactions;
  // What creating, opening and recovery reported (read by the dump alone).
  const xstring& recoveryLog;
};

// Counts the store's live and obsolete packets by walking every segment.
void GetStoreStats(const LssDumpView& store, LssStats& stats);
// Writes the sections the options ask for and fills the record as
// GetStoreStats does.
void DumpStore(const LssDumpView& store, LssStats& stats, TextWriter& w, const LssDumpOptions& options);

}  // namespace orvo
