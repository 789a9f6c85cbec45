// Field paths: the address of one field inside a model object.
//
// A path is the byte string of the steps from the object down to the field:
// a step into a field is the field's index in its class as a compact unsigned
// integer, a step into a vector element is the element index the same way,
// and a step into a map entry is the key in its serialised form. Paths
// compare as byte strings. Up to 16 bytes live inside the object; longer
// paths go to the heap.
#pragma once

#include <initializer_list>

#include "ovUtils/BasicTypes.h"

namespace orvo {

class Archive;
class InputArchive;

class Path {
 public:
  static constexpr ssize32 kInlineCapacity = 16;

  Path() noexcept : size_(0), capacity_(kInlineCapacity) {}
  Path(const void* bytes, ssize32 n);
  Path(const Path& other);
  Path(Path&& other) noexcept;
  Path& operator=(const Path& other);
  Path& operator=(Path&& other) noexcept;
  ~Path();

  // A path of the given steps, each a field or element index.
  static Path MakeIndices(std::initializer_list<uint32> steps);
  static Path MakeIndex(uint32 index) { return MakeIndices({index}); }
  static Path MakeIndex0() { return MakeIndex(0); }
  static Path MakeIndex1() { return MakeIndex(1); }
  static Path MakeIndex2() { return MakeIndex(2); }
  static Path MakeIndex3() { return MakeIndex(3); }
  static Path MakeIndex0_0_0() { return MakeIndices({0, 0, 0}); }
  static Path MakeIndex0_0_1() { return MakeIndices({0, 0, 1}); }

  ssize32 GetSize() const noexcept { return size_; }
  ssize32 GetCapacity() const noexcept { return capacity_; }
  bool IsEmpty() const noexcept { return size_ == 0; }
  const octet* GetBytes() const noexcept { return IsInline() ? u_.inline_ : u_.heap_; }
  const octet* begin() const noexcept { return GetBytes(); }
  const octet* end() const noexcept { return GetBytes() + size_; }

  // Makes room for n bytes; nothing when the capacity is already enough,
  // otherwise the bytes move to a heap buffer of exactly n bytes.
  void Reserve(ssize32 n);

  // Appends n bytes, growing the capacity to size + n + 64 when they don't fit.
  void Append(const void* bytes, ssize32 n);

  // Appends one step (a field or element index) and returns how many bytes
  // it took, the amount that `Pop` removes again.
  ssize32 PushIndex(uint32 index);
  // Removes the last n bytes.
  void Pop(ssize32 n) noexcept;

  // Reads the serialised form: the compact byte count (which must be in its
  // shortest form), then the bytes. The path is unchanged when this raises.
  InputArchive ReadFromMemory(InputArchive in);
  // Writes the serialised form.
  void Serialise(Archive& ar) const;

  friend bool operator==(const Path& a, const Path& b) noexcept;
  // Byte-wise order; a proper prefix orders first.
  friend bool operator<(const Path& a, const Path& b) noexcept;
  friend bool operator!=(const Path& a, const Path& b) noexcept { return !(a == b); }

 private:
  bool IsInline() const noexcept { return capacity_ <= kInlineCapacity; }
  octet* Bytes() noexcept { return IsInline() ? u_.inline_ : u_.heap_; }
  void Assign(const octet* bytes, ssize32 n);
  void FreeHeap() noexcept;

  ssize32 size_;
  ssize32 capacity_;
  union {
    octet inline_[kInlineCapacity];
    octet* heap_;
  } u_;
};

}  // namespace orvo
