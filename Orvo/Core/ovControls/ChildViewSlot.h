// What a view that holds a child view (a node's value, a cell of a table
// model, the single child of a view) does when the child is replaced or let
// go: a view it no longer holds leaves its window, so that its subtree ends
// its life cycle and lets go of what it listens to, and a view it takes is
// placed by a context of the holder's. Every node and model that keeps a
// child view goes through these two functions; each keeps its own name,
// description, collector visit and eviction test.
#pragma once

#include <utility>

#include "ovView/IView.h"

namespace orvo {

// Which views a replacement gives a new context.
enum class EChildContext {
  // Only a view without one: a view kept across replacements (or placed
  // before by its maker) keeps the context it has.
  WhenMissing,
  // Every view the slot did not hold before, the context it has deleted
  // (placed by this holder, whoever placed it before); the view it holds
  // already keeps its context, and so its link: a view is linked once in
  // its life. The single child of a ChildViewMixin2, whose owner is asked
  // for its child again whenever an input of the child's node changes.
  WhenTaken,
};

// Replaces the view held in `slot` by `view` (either may be null): the view
// held before is unlinked from its window when it is in one and is not
// `view`; `view` is stored, then given `makeContext()` (a new context) as
// `give` says, which links it at once under a linked holder. Answers
// whether the slot holds another view than before.
template <class MakeContext>
bool ReplaceChildView(ptr<IView>& slot, ptr<IView> view, MakeContext&& makeContext,
                      EChildContext give = EChildContext::WhenMissing) {
  const bool changed = !SameView(slot, view);
  if (changed) UnlinkViewFromItsWindow(slot);
  slot = view;
  if (view && ((give == EChildContext::WhenTaken && changed) || !view.GetContext())) view.SetContext(makeContext());
  return changed;
}

// Lets go of the view held in `slot` (a node evicted): the slot is emptied
// first, then the view is unlinked from its window when it is in one.
inline void DropChildView(ptr<IView>& slot) {
  const ptr<IView> old = std::exchange(slot, nullptr);
  UnlinkViewFromItsWindow(old);
}

}  // namespace orvo
