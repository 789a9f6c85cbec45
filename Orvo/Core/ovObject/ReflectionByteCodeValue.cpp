#include "ovObject/ReflectionByteCodeValue.h"

#include <cstring>

namespace orvo {

ReflectionByteCodeValue::ReflectionByteCodeValue(ReflectionByteCode type) {
  if (type.IsNull()) return;
  CopyType(type);
  RebuildIndex();
}

ReflectionByteCodeValue::ReflectionByteCodeValue(const ReflectionByteCodeValue& o)
    : code_(o.code_), names_(o.names_) {
  RebuildIndex();
}

ReflectionByteCodeValue::ReflectionByteCodeValue(ReflectionByteCodeValue&& o) noexcept
    : code_(std::move(o.code_)), names_(std::move(o.names_)) {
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
  if (this != &o) {
    code_ = std::move(o.code_);
    names_ = std::move(o.names_);
    RebuildIndex();
    o.index_.clear();
  }
  return *this;
}

ReflectionByteCode ReflectionByteCodeValue::GetByteCode() const {
  if (code_.empty()) return ReflectionByteCode();
  return ReflectionByteCode(code_.data(), index_.data());
}

void ReflectionByteCodeValue::Print(TextWriter& w) const {
  if (!code_.empty()) WriteTypeByteCode(GetByteCode(), w);
}

bool operator<(const ReflectionByteCodeValue& a, const ReflectionByteCodeValue& b) {
  if (a.code_ != b.code_) return a.code_ < b.code_;  // vector<octet>: unsigned, prefix first
  return a.names_ < b.names_;                        // std::string: unsigned, prefix first
}

void ReflectionByteCodeValue::RebuildIndex() {
  index_.clear();
  const char* p = names_.data();
  const char* end = p + names_.size();
  while (p < end) {
    index_.push_back(p);
    p += std::strlen(p) + 1;
  }
}

// The index a name gets is the number of names before it (0-based).
void ReflectionByteCodeValue::AppendNameRef(ConstStringZ name) {
  uint16 index = static_cast<uint16>(index_.size());
  index_.push_back(nullptr);  // counts the name; pointers are rebuilt at the end
  names_.append(name);
  names_.push_back('\0');
  code_.push_back(static_cast<octet>(index & 0xFF));
  code_.push_back(static_cast<octet>(index >> 8));
}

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
