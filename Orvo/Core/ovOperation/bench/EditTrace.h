// The public editing trace of bench/data/ (see ATTRIBUTION.md there): the
// keystrokes of a paper written in one text, each a patch that erases `del`
// bytes at `pos` and inserts `ins` there. Read once per process.
#pragma once

#include <string>
#include <vector>

#include "ovUtils/BasicTypes.h"

namespace orvo::bench {

struct Edit {
  int32 pos, del;
  std::string ins;
};

struct EditTrace {
  std::vector<Edit> edits;
  std::string end;  // the text after the last edit
};

// Raises std::runtime_error when the file cannot be read.
const EditTrace& GetEditTrace();

// A long history made of the trace: its edits over and over, each copy
// writing the trace's text again after the text that the copies before it
// left, which starts as the trace's end (a text both sites hold): copy k's
// edits at their positions plus k + 1 times the trace's end's length.
// peers/trace.mjs makes the same edits.
class LongTrace {
 public:
  explicit LongTrace(int64 edits) : edits_(edits) {}
  int64 Edits() const { return edits_; }
  // Calls f(pos, del, ins) for every edit, in order.
  template <class F>
  void ForEach(F&& f) const {
    const EditTrace& t = GetEditTrace();
    const int64 block = static_cast<int64>(t.end.size());
    int64 done = 0;
    for (int64 at = block; done < edits_; at += block) {
      for (const Edit& e : t.edits) {
        if (done++ == edits_) return;
        f(static_cast<int32>(at + e.pos), e.del, e.ins);
      }
    }
  }
  // The text before the edits (the trace's end) and after them.
  static const std::string& Start() { return GetEditTrace().end; }
  std::string End() const;

 private:
  int64 edits_;
};

// The path of the gzipped trace.
std::string EditTracePath();

}  // namespace orvo::bench
