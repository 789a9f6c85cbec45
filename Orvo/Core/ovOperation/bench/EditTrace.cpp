#include "ovOperation/bench/EditTrace.h"

#include <zlib.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace orvo::bench {

std::string EditTracePath() { return std::string(ORVO_BENCH_DATA) + "/automerge-paper.json.gz"; }

const EditTrace& GetEditTrace() {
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
  for (; edits_ - done >= perCopy; done += perCopy) text += t.end;
  std::string part;  // a copy cut short: the trace's text after its first edits
  for (int64 i = 0; i < edits_ - done; ++i) {
    const Edit& e = t.edits[static_cast<std::size_t>(i)];
    part.erase(static_cast<std::size_t>(e.pos), static_cast<std::size_t>(e.del));
    part.insert(static_cast<std::size_t>(e.pos), e.ins);
  }
  return text + part;
}

}  // namespace orvo::bench
