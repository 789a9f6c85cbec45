// A self-contained, ordered copy of one type byte code with the names it
// refers to: the key of the type-operations registry and of the store's
// type-id map.
#pragma once

#include <string>
#include <vector>

#include "ovObject/ReflectionByteCode.h"
#include "ovUtils/BasicTypes.h"

namespace orvo {

class TextWriter;
class Archive;
class InputArchive;

class ReflectionByteCodeValue {
 public:
  ReflectionByteCodeValue() = default;
  // Copies the type at the cursor: its code bytes, with every name index
  // (named types, MDT_STRING items and functor names) replaced by the index
  // of the name in the value's own name list, and the names in order of
  // appearance.
  explicit ReflectionByteCodeValue(ReflectionByteCode type);

  ReflectionByteCodeValue(const ReflectionByteCodeValue& o);
  ReflectionByteCodeValue(ReflectionByteCodeValue&& o) noexcept;
  ReflectionByteCodeValue& operator=(const ReflectionByteCodeValue& o);
  ReflectionByteCodeValue& operator=(ReflectionByteCodeValue&& o) noexcept;

  // The copied code and its names, each name zero-terminated.
  const std::vector<octet>& GetCode() const { return code_; }
  const std::string& GetNames() const { return names_; }
  ssize32 GetNumNames() const { return static_cast<ssize32>(index_.size()); }

  // A cursor over the copy with the value's own string table; valid while
  // the value lives unchanged.
  ReflectionByteCode GetByteCode() const;

  // The type's text form.
  void Print(TextWriter& w) const;

  // Two byte strings (compact length and bytes): the code, then the names.
  void Serialise(Archive& a) const;
  // Reads what Serialise wrote. The bytes come from a file or a peer: unless
  // they hold exactly one well-formed type that refers to each of the names
  // once, in order (the form the constructor makes), DeserialisationException
  // is raised and the value is left unchanged.
  InputArchive Deserialise(InputArchive in);

  // Code bytes compared as unsigned bytes (a proper prefix first), then the
  // names the same way.
  friend bool operator<(const ReflectionByteCodeValue& a, const ReflectionByteCodeValue& b);
  friend bool operator==(const ReflectionByteCodeValue& a, const ReflectionByteCodeValue& b) {
    return a.code_ == b.code_ && a.names_ == b.names_;
  }

 private:
  void CopyType(ReflectionByteCode& src);
  void CopyMetaDataItem(ReflectionByteCode& src);
  void AppendNameRef(ConstStringZ name);
  void RebuildIndex();

  std::vector<octet> code_;
  std::string names_;
  // Starts of the names in names_.
  std::vector<ConstStringZ> index_;
};

}  // namespace orvo
