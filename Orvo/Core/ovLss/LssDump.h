// Statistics and the text dump of a store (GetStats and Dump of
// ILogStructuredStore).
#pragma once

namespace orvo {

class LSS;
class TextWriter;
struct LssDumpOptions;
struct LssStats;

// Counts the store's live and obsolete packets by walking every segment.
void GetStoreStats(LSS& store, LssStats& stats);
// Writes the sections the options ask for and fills the record as
// GetStoreStats does.
void DumpStore(LSS& store, LssStats& stats, TextWriter& w, const LssDumpOptions& options);

}  // namespace orvo
