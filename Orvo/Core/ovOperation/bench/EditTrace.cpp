/*
 * Supplies repeatable edits for benchmarks from two sources: a recorded trace, unpacked from
 * gzipped JSON on first use, and a generator that draws mixed edits. LongTrace::End works out the
 * text that the repeated trace must leave, while the Drawer tracks the sizes of Text and Numbers
 * so that each drawn place is valid.
 */
#include "ovOperation/bench/EditTrace.h"

#include <zlib.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <stdexcept>

namespace orvo::bench {

std::string EditTracePath() { return std::string(ORVO_BENCH_DATA) + "/automerge-paper.json.gz"; }

const EditTrace& GetEditTrace() {
  // If loading throws, the static stays uninitialised and the next call tries again.
  static const EditTrace trace = [] {
    const std::string path = EditTracePath();
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot open " + path);
    std::string text;
    char buf[1 << 16];
    for (int n; (n = gzread(f, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    gzclose(f);
    const nlohmann::json j = nlohmann::json::parse(text);
    EditTrace t;
    t.end = j.at("endContent").get<std::string>();
    // Patches are flattened across transactions in order, each an array of position, erased length
    // and inserted text.
    for (const auto& txn : j.at("txns"))
      for (const auto& p : txn.at("patches")) t.edits.push_back({p[0].get<int32>(), p[1].get<int32>(), p[2].get<std::string>()});
    return t;
  }();
  return trace;
}

std::string LongTrace::End() const {
  const EditTrace& t = GetEditTrace();
  const int64 perCopy = static_cast<int64>(t.edits.size());
  std::string text = t.end;
  int64 done = 0;
  // Whole copies need no replay, as each adds the end text once. With 100 edits in the trace and
  // 250 asked for, two copies are appended and 50 edits replayed.
  for (; edits_ - done >= perCopy; done += perCopy) text += t.end;
  std::string part;  // a copy cut short: the trace's text after its first edits
  for (int64 i = 0; i < edits_ - done; ++i) {
    const Edit& e = t.edits[static_cast<std::size_t>(i)];
    part.erase(static_cast<std::size_t>(e.pos), static_cast<std::size_t>(e.del));
    part.insert(static_cast<std::size_t>(e.pos), e.ins);
  }
  return text + part;
}

void MixTrace::Drawer::Word(std::string& w) {
  const uint32 n = 1 + Draw() % 4;
  for (uint32 i = 0; i < n; ++i) w += static_cast<char>('a' + Draw() % 26);
}

void MixTrace::Drawer::Next(Edit& e) {
  // The Edit is reused: pos and count keep earlier values when the new kind does not set them.
  e.word.clear();
  e.numbers.clear();
  // Drawn even for Count and Title, which ignore it. Adding, dropping or reordering a draw changes
  // the edits that follow.
  const bool erase = Draw() % 3 == 0;
  // An erasure's first place, and how many of the size's elements from it.
  const auto range = [&](int64 size) {
    e.pos = static_cast<int32>(Draw() % static_cast<uint64>(size));
    // Keeps the erasure inside: with size 10 and pos 9 the count is 1, with pos 8 it is 1 or 2.
    // The size must be above zero.
    e.count = static_cast<int32>(1 + Draw() % static_cast<uint64>(std::min<int64>(3, size - e.pos)));
    return e.count;
  };
  switch (Draw() % 4) {
    case 0:
      e.kind = Kind::Count;
      e.count = static_cast<int32>(Draw() % 1000);
      break;
    case 1:
      e.kind = Kind::Title;
      Word(e.word);
      Word(e.word);
      break;
    case 2:
      if (erase && text > 0) {
        e.kind = Kind::EraseText;
        text -= range(text);
      } else {
        e.kind = Kind::InsertText;
        Word(e.word);
        // The extra place allows insertion at the end, and makes 0 the one choice when the text is
        // empty.
        e.pos = static_cast<int32>(Draw() % static_cast<uint64>(text + 1));
        text += static_cast<int64>(e.word.size());
      }
      break;
    default:
      if (erase && numbers > 0) {
        e.kind = Kind::EraseNumbers;
        numbers -= range(numbers);
      } else {
        e.kind = Kind::InsertNumbers;
        e.numbers.resize(1 + Draw() % 3);
        for (int32& x : e.numbers) x = static_cast<int32>(Draw() % 100);
        e.pos = static_cast<int32>(Draw() % static_cast<uint64>(numbers + 1));
        numbers += static_cast<int64>(e.numbers.size());
      }
      break;
  }
}

}  // namespace orvo::bench
