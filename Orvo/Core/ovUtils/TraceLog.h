// The process-wide trace log that receives the statements of every thread.
// It keeps text in memory (about the first 16384 bytes) unless a file or the
// console is attached.
#pragma once

#include <cstdio>
#include <mutex>

#include "ovUtils/BasicTypes.h"
#include "ovUtils/xstring.h"

namespace orvo {

class TraceLog {
 public:
  // Without a sink, text is kept in memory until the buffer holds this many
  // bytes; a block that arrives then is dropped.
  static constexpr ssize32 kMemoryLimit = 16384;

  TraceLog() = default;
  TraceLog(const TraceLog&) = delete;
  TraceLog& operator=(const TraceLog&) = delete;
  ~TraceLog() { Close(); }

  // The process-wide log: created on first use and never destroyed.
  static TraceLog& Instance();

  // Prefixes every line of text and writes the block to the process-wide log.
  static void WriteLines(const xchar* text, ssize32 n);

  // The text with the calling thread's prefix before every line start (a
  // '\n' itself gets no prefix).
  static xstring FormatLines(const xchar* text, ssize32 n);

  // Adds one block: to the console, to the sink file (flushed), or to the
  // memory buffer while it holds fewer than kMemoryLimit bytes.
  void Write(const xchar* block, ssize32 n);

  // Directs later blocks to a file, created or truncated; false when it
  // cannot be opened (the log is then left as it was).
  bool AttachFile(const char* path);
  // Directs later blocks to the end of a file, made readable by its owner
  // only when it is new; the text kept in memory so far goes there first.
  // False when it cannot be opened (the log is then left as it was).
  bool AppendToFile(const char* path);
  // Directs later blocks to the console.
  void AttachConsole();
  // Closes the sink file (not the console); later blocks go to memory.
  void Close();

  // Whether a block written now would be dropped.
  bool IsDropping();
  // A copy of the text kept in memory.
  xstring GetMemoryText();

 private:
  // Closes the sink file, if any, and directs later blocks to `sink`. The
  // caller holds mutex_.
  void ReplaceSink(std::FILE* sink);

  std::FILE* sink_ = nullptr;  // stdout when directed to the console
  xstring memory_;
  std::mutex mutex_;
};

}  // namespace orvo
