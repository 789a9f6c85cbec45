/*
 * Turns a type byte code into a value that owns its bytes and names, so it can be compared, stored
 * and read back without the original string table. Copying walks the source once, keeps the code
 * bytes and renumbers the name references 0, 1, 2 and so on in order of appearance. The code and
 * the names are the whole state; the pointer table over the names is derived and must be rebuilt
 * whenever the names change or move. Reading from an archive first checks the bytes against that
 * same numbered form and only then replaces the members.
 */
#include "ovObject/ReflectionByteCodeValue.h"

#include <cstring>

#include "ovUtils/Archive.h"
#include "ovUtils/Exceptions.h"

namespace orvo {

ReflectionByteCodeValue::ReflectionByteCodeValue(ReflectionByteCode type) {
  // A null cursor gives the empty value, the same as default construction.
  if (type.IsNull()) return;
  CopyType(type);
  // Needed before the first use: until now the table holds only the null placeholders
  // AppendNameRef put there.
  RebuildIndex();
}

ReflectionByteCodeValue::ReflectionByteCodeValue(const ReflectionByteCodeValue& o)
    : code_(o.code_), names_(o.names_) {
  // The other value's table points into its own names, so it is rebuilt over this copy and not
  // copied.
  RebuildIndex();
}

ReflectionByteCodeValue::ReflectionByteCodeValue(ReflectionByteCodeValue&& o) noexcept
    : code_(std::move(o.code_)), names_(std::move(o.names_)) {
  // Rebuilt after a move as well: a short std::string may keep its characters inside the object,
  // so they can land at a new address.
  RebuildIndex();
  o.index_.clear();
}

ReflectionByteCodeValue& ReflectionByteCodeValue::operator=(const ReflectionByteCodeValue& o) {
  if (this != &o) {
    code_ = o.code_;
    names_ = o.names_;
    RebuildIndex();
  }
  return *this;
}

ReflectionByteCodeValue& ReflectionByteCodeValue::operator=(ReflectionByteCodeValue&& o) noexcept {
  // Without this test a self-move would clear the value's own table in the last step.
  if (this != &o) {
    code_ = std::move(o.code_);
    names_ = std::move(o.names_);
    RebuildIndex();
    o.index_.clear();
  }
  return *this;
}

ReflectionByteCode ReflectionByteCodeValue::GetByteCode() const {
  // Answers a null cursor, which IsNull reports and the constructor accepts, so an empty value
  // survives the round trip.
  if (code_.empty()) return ReflectionByteCode();
  return ReflectionByteCode(code_.data(), index_.data());
}

void ReflectionByteCodeValue::Print(TextWriter& w) const {
  if (!code_.empty()) WriteTypeByteCode(GetByteCode(), w);
}

namespace {

// Nesting deeper than this is not a type any declaration produces.
constexpr int kMaxNesting = 64;

// Bounded checks of untrusted codes: each advances p past one item or type
// within [p, end) and answers false for anything malformed. Only the form
// the constructor makes is accepted: the names are referred to once each, in
// order, so one type has one spelling.
class CodeChecker {
 public:
  CodeChecker(const octet* p, const octet* end, uint32 numNames) : p_(p), end_(end), numNames_(numNames) {}

  // The order of the tests matters: Type advances both the position and the name counter, and the
  // other two then check that no bytes and no names are left over.
  bool WholeType() { return Type(0) && p_ == end_ && nextName_ == numNames_; }

 private:
  // Compares the remaining length instead of computing p_ + n, which could point beyond the
  // buffer.
  bool Has(size_t n) const { return static_cast<size_t>(end_ - p_) >= n; }
  // The index must be exactly the next unused one. A map from class A to class A thus has the
  // names A, A and the indices 0, 1; the indices 0, 0 are refused even though they would name the
  // same class. Named makes sure the two bytes exist before calling this.
  bool NameIndex(const octet* at) {
    uint32 index = static_cast<uint32>(at[0] | at[1] << 8);
    return index == nextName_++ && index < numNames_;
  }

  bool Skip(size_t n) {
    if (!Has(n)) return false;
    p_ += n;
    return true;
  }
  // A code byte followed by a name index.
  bool Named() { return Has(3) && NameIndex(p_ + 1) && Skip(3); }

  bool Item(int depth) {
    if (depth > kMaxNesting || !Has(1)) return false;
    octet c = *p_;
    switch (c) {
      case MDT_FLAGS:
      case MDT_INT32:
        return Skip(5);
      case MDT_BOOL:
        return Skip(2);
      case MDT_FLOAT64:
        return Skip(9);
      case MDT_STRING:
        return Named();
      default:
        break;
    }
    int n = 0;
    if (c >= MDT_LIST_0) {
      n = c - MDT_LIST_0;
      // Needs no bounds check of its own, since Has(1) above already covers the code byte.
      p_ += 1;
    } else if (c >= MDT_FUNCTOR_0) {
      if (!Named()) return false;
      n = c - MDT_FUNCTOR_0;
    } else {
      return c >= MDT_FLAGS && Skip(1);  // the markers
    }
    for (; n > 0; --n) {
      // Arguments and list items count one level deeper, which bounds the recursion however the
      // input is built.
      if (!Item(depth + 1)) return false;
    }
    return true;
  }

  // Accepts the same grammar that CopyType writes and ScanType walks; a new kind of type code has
  // to be added to all three.
  bool Type(int depth) {
    for (;;) {
      if (depth > kMaxNesting || !Has(1)) return false;
      octet c = *p_;
      if (IsMetaDataCode(c)) {
        if (!Item(depth + 1)) return false;
      } else if (IsWrapperCode(c)) {
        p_ += 1;
      } else if (c == FT_ARRAY) {
        if (!Skip(5)) return false;
      } else if (c == FT_MAP) {
        p_ += 1;
        if (!Type(depth + 1)) return false;
      } else if (IsBuiltinTypeCode(c) || IsTemplateParamCode(c)) {
        p_ += 1;
        return true;
      } else if (IsNamedTypeCode(c)) {
        return Named();
      } else {
        return false;
      }
      // Prefixes in a row count as nesting too, not just map keys. 64 prefixes before the final
      // code pass, because that code is met at depth 64; one more fails.
      ++depth;
    }
  }

  const octet* p_;
  const octet* end_;
  uint32 numNames_;
  uint32 nextName_ = 0;
};

}  // namespace

// The pointer table is not written, as it follows from the names. The byte count of the names
// includes their terminators, and an empty value is written as two zero counts.
void ReflectionByteCodeValue::Serialise(Archive& a) const {
  a.WriteCompactUInt32(static_cast<uint32>(code_.size()));
  a.WriteBuffer(code_.data(), code_.size());
  a.WriteCompactUInt32(static_cast<uint32>(names_.size()));
  a.WriteBuffer(names_.data(), names_.size());
}

InputArchive ReflectionByteCodeValue::Deserialise(InputArchive in) {
  uint32 n = 0;
  in = DecodeCount(in, n);
  const octet* code = in.GetCursor();
  // Kept aside because n is reused for the length of the names.
  size_t codeSize = n;
  in = in.Skip(n);
  in = DecodeCount(in, n);
  const char* names = reinterpret_cast<const char*>(in.GetCursor());
  size_t namesSize = n;
  in = in.Skip(n);

  // The names: zero-terminated, the last one included.
  uint32 numNames = 0;
  // Each terminator ends one name, so the four bytes A, 0, B, 0 count as two names.
  for (size_t i = 0; i < namesSize; ++i) numNames += names[i] == '\0';
  // An unterminated tail would not be counted as a name here, yet RebuildIndex would still list
  // it.
  bool ok = namesSize == 0 || names[namesSize - 1] == '\0';
  if (ok && codeSize == 0) ok = namesSize == 0;  // the empty value
  if (ok && codeSize != 0) ok = CodeChecker(code, code + codeSize, numNames).WholeType();
  if (!ok) throw DeserialisationException("Bad type byte code value");

  // Members are touched only from here on, after the checks; this keeps the old value intact when
  // the input is refused.
  code_.assign(code, code + codeSize);
  names_.assign(names, namesSize);
  RebuildIndex();
  return in;
}

bool operator<(const ReflectionByteCodeValue& a, const ReflectionByteCodeValue& b) {
  // The pointer table takes no part, so the order depends on content and not on addresses, and
  // agrees with operator==. Types of the same shape, such as two different classes, have equal
  // code bytes and are told apart by their names.
  if (a.code_ != b.code_) return a.code_ < b.code_;  // vector<octet>: unsigned, prefix first
  return a.names_ < b.names_;                        // std::string: unsigned, prefix first
}

void ReflectionByteCodeValue::RebuildIndex() {
  index_.clear();
  const char* p = names_.data();
  const char* end = p + names_.size();
  // For the five bytes a, 0, b, c, 0 the starts are at offsets 0 and 2, and the walk ends at 5. An
  // empty name still gets its own entry, since the step is at least 1.
  while (p < end) {
    index_.push_back(p);
    p += std::strlen(p) + 1;
  }
}

// The index a name gets is the number of names before it (0-based).
void ReflectionByteCodeValue::AppendNameRef(ConstStringZ name) {
  // Equal names are not merged: each reference adds a new entry, which is the numbering
  // CodeChecker demands. The table must be empty when copying starts, as its size serves as the
  // counter.
  uint16 index = static_cast<uint16>(index_.size());
  index_.push_back(nullptr);  // counts the name; pointers are rebuilt at the end
  names_.append(name);
  names_.push_back('\0');
  // Low byte first, as ReadString expects it: index 300 is stored as 0x2C, 0x01.
  code_.push_back(static_cast<octet>(index & 0xFF));
  code_.push_back(static_cast<octet>(index >> 8));
}

// Advances the source and appends in step. Items without names are copied byte for byte, while
// strings and functors have their index replaced.
void ReflectionByteCodeValue::CopyMetaDataItem(ReflectionByteCode& src) {
  octet c = src.ReadByte();
  auto copyRaw = [&](int n) {
    code_.insert(code_.end(), src.Cursor, src.Cursor + n);
    src.Cursor += n;
  };
  switch (c) {
    case MDT_FLAGS:
    case MDT_INT32:
      copyRaw(5);
      return;
    case MDT_BOOL:
      copyRaw(2);
      return;
    case MDT_FLOAT64:
      copyRaw(9);
      return;
    case MDT_STRING:
      // The code byte is stored before AppendNameRef adds the new index behind it, and the source
      // must be past its own code byte before ReadString reads the old index.
      code_.push_back(c);
      src.increment();
      AppendNameRef(src.ReadString());
      return;
    default:
      break;
  }
  if (c >= MDT_LIST_0) {
    copyRaw(1);
    for (int n = c - MDT_LIST_0; n > 0; --n) CopyMetaDataItem(src);
  } else if (c >= MDT_FUNCTOR_0) {
    code_.push_back(c);
    src.increment();
    AppendNameRef(src.ReadString());
    for (int n = c - MDT_FUNCTOR_0; n > 0; --n) CopyMetaDataItem(src);
  } else {
    copyRaw(1);
  }
}

// Typedefs are copied by name and not followed, and metadata is kept. A typedef of int32 and int32
// itself are therefore different values, as are two types that differ only in metadata.
void ReflectionByteCodeValue::CopyType(ReflectionByteCode& src) {
  for (;;) {
    octet c = src.ReadByte();
    if (IsMetaDataCode(c)) {
      CopyMetaDataItem(src);
    } else if (IsWrapperCode(c)) {
      code_.push_back(c);
      src.increment();
    } else if (c == FT_ARRAY) {
      code_.insert(code_.end(), src.Cursor, src.Cursor + 5);
      src.Cursor += 5;
    } else if (c == FT_MAP) {
      code_.push_back(c);
      src.increment();
      // The key is copied completely before the value, so its names get the lower indices.
      CopyType(src);  // the key; the value follows
    } else if (IsBuiltinTypeCode(c) || IsTemplateParamCode(c)) {
      code_.push_back(c);
      src.increment();
      return;
    } else if (IsNamedTypeCode(c)) {
      code_.push_back(c);
      src.increment();
      AppendNameRef(src.ReadString());
      return;
    } else {
      return;  // not a type code: the copy ends here
    }
  }
}

}  // namespace orvo
