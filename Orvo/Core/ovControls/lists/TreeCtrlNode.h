// A node of a tree model as the tree control passes it: a handle that only
// the model interprets. The control compares handles by identity, keeps them
// as keys and never dereferences them; null is no node. A reflected
// typedef of void.
#pragma once

namespace orvo {

using TreeCtrlNode = void;

}  // namespace orvo
