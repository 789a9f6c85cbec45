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

// The mix of edits the working-set peer program makes of its note (its
// EditNote): n transactions of one object, each one edit drawn: an
// assignment of Count (0 to 999) or of Title (two words), or at a drawn
// place of Text an insertion of a word or an erasure of 1 to 3 characters,
// or of Numbers an insertion of 1 to 3 numbers (0 to 99) or an erasure of 1
// to 3; inserts outnumber erasures two to one. The draws come from a
// xorshift generator, so that peers/trace.mjs makes the same edits.
class MixTrace {
 public:
  enum class Kind { Count, Title, InsertText, EraseText, InsertNumbers, EraseNumbers };
  struct Edit {
    Kind kind;
    int32 pos = 0;    // where an insertion or erasure is
    int32 count = 0;  // the Count assigned, or the elements erased
    std::string word;             // the Title assigned, or the text inserted
    std::vector<int32> numbers;   // the numbers inserted
  };

  explicit MixTrace(int64 edits) : edits_(edits) {}
  int64 Edits() const { return edits_; }
  // Calls f(edit) for every edit, in order (the same Edit, refilled).
  template <class F>
  void ForEach(F&& f) const {
    Drawer d;
    Edit e;
    for (int64 i = 0; i < edits_; ++i) {
      d.Next(e);
      f(static_cast<const Edit&>(e));
    }
  }

 private:
  // The draws, and the sizes of Text and Numbers they follow.
  struct Drawer {
    uint32 state = 2463534242u;
    int64 text = 0, numbers = 0;
    uint32 Draw() {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      return state;
    }
    void Word(std::string& w);
    void Next(Edit& e);
  };

  int64 edits_;
};

// The path of the gzipped trace.
std::string EditTracePath();

}  // namespace orvo::bench
