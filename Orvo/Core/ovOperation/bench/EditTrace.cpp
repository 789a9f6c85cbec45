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

}  // namespace orvo::bench
