// A list of object references in chunks of 1024, for the populations of an
// object space: appending never moves entries, and a whole list moves into
// another by relinking its chunks.
#pragma once

#include "ovObject/DoubleLinkedList.h"
#include "ovObject/IObject.h"
#include "ovUtils/BasicTypes.h"

namespace orvo {

class ObjectList {
 public:
  static constexpr ssize32 kChunkSize = 1024;

  struct Chunk : NodeBase {
    AnyInterface Entries[kChunkSize];
    ssize32 Count = 0;
  };

  ObjectList() = default;
  ~ObjectList() { Clear(); }
  ObjectList(const ObjectList&) = delete;
  ObjectList& operator=(const ObjectList&) = delete;

  ssize32 GetCount() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }

  void Append(const AnyInterface& object);
  // Takes the most recently appended entry into `out`; false when the list
  // is empty. An emptied last chunk is freed only when the pop after it
  // needs the chunk before, so a list used as a stack does not allocate
  // when it moves back and forth across a chunk boundary.
  bool PopBack(AnyInterface& out);
  // Exchanges the contents of two lists.
  void Swap(ObjectList& other);
  // Moves every entry of `other` to the end of this list, leaving `other`
  // empty: full chunks are relinked, the entries of a partly filled last
  // chunk are copied.
  void MoveFrom(ObjectList& other);
  // Frees every chunk.
  void Clear();

  // The chunks in order, for walks that must know where they stopped.
  Chunk* GetFirstChunk() const { return chunks_.GetFirst(); }
  static Chunk* GetNextChunk(const Chunk* chunk) { return DoubleLinkedList<Chunk>::Next(chunk); }

  // Calls f(AnyInterface&) for every entry in order.
  template <class F>
  void ForEach(F&& f) {
    for (Chunk* c = chunks_.GetFirst(); c; c = GetNextChunk(c)) {
      for (ssize32 i = 0; i < c->Count; ++i) f(c->Entries[i]);
    }
  }

 private:
  DoubleLinkedList<Chunk> chunks_;
  ssize32 count_ = 0;
};

}  // namespace orvo
