// The nodes of the media activities: a text document (MTextDoc), a single
// picture (PImageBackdrop) and a library of pictures (MImageLib). Each
// factory makes the model with its defaults, registered with the thread's
// object space, and wraps it in a new node; the caller puts the node into a
// tree inside the window event's transaction lock, so that everything is one
// replicated batch.
#pragma once

namespace orvo {

class MActivity;

// "Add text document": a new MTextDoc in a node named "Text".
MActivity* CreateTextActivity();
// "Add image": a new PImageBackdrop (no picture, black and white) in a node
// named "Image".
MActivity* CreateImageActivity();
// "Add image library": a new MImageLib with an empty map in a node named
// "Images".
MActivity* CreateImageLibActivity();

}  // namespace orvo
