#include "ovObject/ObjectList.h"

#include <utility>

namespace orvo {

void ObjectList::LinkAtEnd(Chunk* chunk) {
  chunk->Previous = last_;
  chunk->Next = nullptr;
  if (last_) {
    last_->Next = chunk;
  } else {
    first_ = chunk;
  }
  last_ = chunk;
}

void ObjectList::Append(const AnyInterface& object) {
  if (!last_ || last_->Count == kChunkSize) LinkAtEnd(new Chunk);
  last_->Entries[last_->Count++] = object;
  ++count_;
}

bool ObjectList::PopBack(AnyInterface& out) {
  if (count_ == 0) return false;
  while (last_->Count == 0) {
    Chunk* empty = last_;
    last_ = empty->Previous;
    last_->Next = nullptr;
    delete empty;
  }
  out = last_->Entries[--last_->Count];
  --count_;
  return true;
}

void ObjectList::Swap(ObjectList& other) {
  std::swap(first_, other.first_);
  std::swap(last_, other.last_);
  std::swap(count_, other.count_);
}

void ObjectList::MoveFrom(ObjectList& other) {
  if (&other == this) return;
  Chunk* partial = nullptr;
  if (other.last_ && other.last_->Count < kChunkSize) {
    partial = other.last_;
    other.last_ = partial->Previous;
    if (other.last_) {
      other.last_->Next = nullptr;
    } else {
      other.first_ = nullptr;
    }
  }
  for (Chunk* c = other.first_; c;) {
    Chunk* next = c->Next;
    LinkAtEnd(c);
    count_ += c->Count;
    c = next;
  }
  other.first_ = other.last_ = nullptr;
  other.count_ = 0;
  if (partial) {
    for (ssize32 i = 0; i < partial->Count; ++i) Append(partial->Entries[i]);
    delete partial;
  }
}

void ObjectList::Clear() {
  for (Chunk* c = first_; c;) {
    Chunk* next = c->Next;
    delete c;
    c = next;
  }
  first_ = last_ = nullptr;
  count_ = 0;
}

}  // namespace orvo
