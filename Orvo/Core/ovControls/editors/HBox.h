// Side-by-side boxes: two or three views in one row, the first keeping its
// suggested width and the others sharing the spare width equally, each
// centred vertically (an edit box beside a slider, a label, an edit box and
// a slider). A box is a table over a small model that holds the views and
// keeps them alive with it.
#pragma once

#include "ovObject/IObject.h"

namespace orvo {

struct IView;

// A box of view1 and view2, left to right.
ptr<IView> CreateHBoxOf2Views(ptr<IView> view1, ptr<IView> view2);
// A box of the three views, left to right.
ptr<IView> CreateHBoxOf3Views(ptr<IView> view1, ptr<IView> view2, ptr<IView> view3);

}  // namespace orvo
