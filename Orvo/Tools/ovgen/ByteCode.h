// Type byte codes and string tables of the reflection records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Model.h"

namespace orvo::ovgen {

// The string table of one reflection record: names referred to by its byte
// codes, each entered once, in order of first use.
class StringTable {
 public:
  int16_t Index(const std::string& name, const SourcePos& pos);
  const std::vector<std::string>& Names() const { return names_; }

 private:
  std::vector<std::string> names_;
};

using Bytes = std::vector<uint8_t>;

// Appends a list of hints as one metadata list of functors.
void AppendHints(const std::vector<Hint>& hints, StringTable& strings, Bytes& out);

// Appends the code of a type expression, with the hint lists standing
// before it and before its inner types.
void AppendType(const TypeExpr& type, StringTable& strings, Bytes& out);

// The code of a field: its own hint list (when it has hints), then its type.
Bytes FieldCode(const Field& field, StringTable& strings);

// The code of a typedef: its hint list (when it has hints), then its target.
Bytes TypedefCode(const TypeDecl& typedefDecl, StringTable& strings);

// The bytes as the initialisers of a C++ array: "1, 2, 3".
std::string ByteList(const Bytes& bytes);

}  // namespace orvo::ovgen
