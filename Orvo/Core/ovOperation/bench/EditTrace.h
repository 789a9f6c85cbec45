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

// The path of the gzipped trace.
std::string EditTracePath();

}  // namespace orvo::bench
