/*
 * Flattens the hints and types of a declaration into the byte codes a reflection record carries.
 * FieldCode and TypedefCode start an empty byte string, put their own hint list first and hand the
 * type to AppendType, which walks the type tree from the outside in. Names are not spelled out in
 * the bytes: they go into the StringTable passed along and the bytes hold two-byte indices into
 * it, so a code can only be read with the table it was built with.
 */
#include "ByteCode.h"

#include <cstring>

#include "Lexer.h"

namespace orvo::ovgen {

namespace {

// The low byte goes first whatever the byte order of the host: v = 0x0102 with n = 2 appends 02
// 01.
void AppendLE(Bytes& out, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void AppendIndex(Bytes& out, int16_t index) { AppendLE(out, static_cast<uint16_t>(index), 2); }

void AppendArgument(const Literal& a, const SourcePos& pos, StringTable& strings, Bytes& out) {
  switch (a.kind) {
    case Literal::Kind::Bool:
      out.push_back(MDT_BOOL);
      out.push_back(a.boolValue ? 1 : 0);
      return;
    case Literal::Kind::Int:
      out.push_back(MDT_INT32);
      AppendLE(out, static_cast<uint32_t>(static_cast<int32_t>(a.intValue)), 4);
      return;
    case Literal::Kind::Float: {
      out.push_back(MDT_FLOAT64);
      uint64_t bits;
      // Copying the bytes takes the bit pattern of the number without an aliasing cast, and
      // AppendLE can then treat it as an integer.
      std::memcpy(&bits, &a.floatValue, 8);
      AppendLE(out, bits, 8);
      return;
    }
    case Literal::Kind::String:
      out.push_back(MDT_STRING);
      AppendIndex(out, strings.Index(a.text, pos));
      return;
    default:
      throw DeclError(pos, "a hint argument is a bool, a number or a string");
  }
}

}  // namespace

int16_t StringTable::Index(const std::string& name, const SourcePos& pos) {
  for (size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == name) return static_cast<int16_t>(i);
  // Keeps every index within int16_t: the last name accepted gets 32766. A name already in the
  // table is still found when the table is full.
  if (names_.size() >= 0x7FFF) throw DeclError(pos, "too many names in one record");
  names_.push_back(name);
  return static_cast<int16_t>(names_.size() - 1);
}

void AppendHints(const std::vector<Hint>& hints, StringTable& strings, Bytes& out) {
  // The count is folded into the code byte, so three hints give MDT_LIST_0 + 3 and no separate
  // length follows. Functors count their arguments the same way.
  out.push_back(static_cast<uint8_t>(MDT_LIST_0 + hints.size()));
  for (const Hint& h : hints) {
    out.push_back(static_cast<uint8_t>(MDT_FUNCTOR_0 + h.args.size()));
    AppendIndex(out, strings.Index(h.name, h.pos));
    for (const Literal& a : h.args) AppendArgument(a, h.pos, strings, out);
  }
}

void AppendType(const TypeExpr& t, StringTable& strings, Bytes& out) {
  if (!t.hints.empty()) AppendHints(t.hints, strings, out);
  out.push_back(t.code);
  switch (t.kind) {
    case TypeExpr::Kind::Builtin:
      return;
    case TypeExpr::Kind::Named:
      AppendIndex(out, strings.Index(t.decl->qualifiedName, t.pos));
      return;
    case TypeExpr::Kind::Wrapper:
      AppendType(t.inner[0], strings, out);
      return;
    case TypeExpr::Kind::Array:
      AppendLE(out, static_cast<uint32_t>(t.count), 4);
      AppendType(t.inner[0], strings, out);
      return;
    case TypeExpr::Kind::Map:
      AppendType(t.inner[0], strings, out);
      AppendType(t.inner[1], strings, out);
      return;
  }
}

Bytes FieldCode(const Field& field, StringTable& strings) {
  Bytes out;
  if (!field.hints.empty()) AppendHints(field.hints, strings, out);
  AppendType(field.type, strings, out);
  return out;
}

Bytes TypedefCode(const TypeDecl& d, StringTable& strings) {
  Bytes out;
  if (!d.hints.empty()) AppendHints(d.hints, strings, out);
  AppendType(d.target, strings, out);
  return out;
}

std::string ByteList(const Bytes& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(bytes[i]);
  }
  return out;
}

}  // namespace orvo::ovgen
