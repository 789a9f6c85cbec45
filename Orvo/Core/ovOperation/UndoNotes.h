// Notes for undoing the changes made to a small structure since a mark.
#pragma once

#include <vector>

namespace orvo {

// The notes with which a small structure goes back to a marked state (a
// cache that undoes what one message did to it). They belong to the object
// that keeps them, not to its value: a copy or a move starts without a mark,
// and assigning one clears the target's. Their storage is kept from one mark
// to the next.
template <class T>
class UndoNotes {
 public:
  UndoNotes() = default;
  UndoNotes(const UndoNotes&) noexcept {}
  UndoNotes(UndoNotes&&) noexcept {}
  UndoNotes& operator=(const UndoNotes&) noexcept {
    Clear();
    return *this;
  }
  UndoNotes& operator=(UndoNotes&&) noexcept {
    Clear();
    return *this;
  }

  void Mark() noexcept {
    notes_.clear();
    marked_ = true;
  }
  void Clear() noexcept {
    notes_.clear();
    marked_ = false;
  }
  bool Marked() const noexcept { return marked_; }
  void Note(T n) {
    if (marked_) notes_.push_back(static_cast<T&&>(n));
  }
  std::vector<T>& Notes() noexcept { return notes_; }

 private:
  std::vector<T> notes_;
  bool marked_ = false;
};

}  // namespace orvo
