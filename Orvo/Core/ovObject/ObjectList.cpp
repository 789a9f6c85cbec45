/*
 * Stores entries in linked chunks with a running total, appending and popping at the last chunk
 * only.
 */
#include "ovObject/ObjectList.h"

#include <utility>

namespace orvo {

void ObjectList::Append(const AnyInterface& object) {
  Chunk* last = chunks_.GetLast();
  if (!last || last->Count == kChunkSize) {
    last = new Chunk;
    chunks_.Append(last);
  }
  last->Entries[last->Count++] = object;
  ++count_;
}

bool ObjectList::PopBack(AnyInterface& out) {
  if (count_ == 0) return false;
  Chunk* last = chunks_.GetLast();
  // A loop, because several empty chunks can follow each other: MoveFrom may link full chunks
  // behind one that PopBack had emptied. A non-zero count_ guarantees that an entry is found.
  while (last->Count == 0) {
    chunks_.Unlink(last);
    delete last;
    last = chunks_.GetLast();
  }
  out = last->Entries[--last->Count];
  --count_;
  return true;
}

void ObjectList::Swap(ObjectList& other) {
  chunks_.Swap(other.chunks_);
  std::swap(count_, other.count_);
}

void ObjectList::MoveFrom(ObjectList& other) {
  if (&other == this) return;
  // Set aside so that only full chunks are relinked. Moving 1500 entries behind 10 links one chunk
  // of 1024, then copies 476 into a new one.
  Chunk* partial = other.chunks_.GetLast();
  if (partial && partial->Count < kChunkSize) {
    other.chunks_.Unlink(partial);
  } else {
    partial = nullptr;
  }
  while (Chunk* c = other.chunks_.GetFirst()) {
    other.chunks_.Unlink(c);
    chunks_.Append(c);
    count_ += c->Count;
  }
  other.count_ = 0;
  if (partial) {
    for (ssize32 i = 0; i < partial->Count; ++i) Append(partial->Entries[i]);
    delete partial;
  }
}

void ObjectList::Clear() {
  while (Chunk* c = chunks_.GetFirst()) {
    chunks_.Unlink(c);
    delete c;
  }
  count_ = 0;
}

}  // namespace orvo
