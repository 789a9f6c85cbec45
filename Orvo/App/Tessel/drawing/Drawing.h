// Shared drawings. A drawing activity's model is an MDrawingCanvas: the
// part of the plane its view shows (Window), the view's size, its elements
// bottom first, and what its users may change. Each program keeps, per
// shown drawing, a Drawing: this user's input mode, grid and selection, as
// transient model fields that views observe and that are never stored or
// replicated. Every change of the canvas itself is a recorded model-field
// write, so it joins the event's operation batch and reaches every peer.
#pragma once

#include "Tessel/gen/MDrawingView.h"
#include "ovObject/ModelMixin.h"

namespace orvo {

class MActivity;
class MDrawingCanvas;
class Room;

class Drawing final : public MDrawingView_model_mixin<Drawing, IObjectBaseMixin<Drawing>> {
 public:
  Drawing(Room* room, MDrawingCanvas* canvas);
  Drawing(const Drawing&) = delete;
  Drawing& operator=(const Drawing&) = delete;

  // A new manager with the default view settings, registered with the
  // thread's object space.
  static Drawing* Make(Room* room, MDrawingCanvas* canvas);
  static const ReflectedClass& Record();
  // The manager behind an activity manager pair; null for another class.
  static Drawing* Of(ptr<IObject> manager);
  const ReflectedClass* GetReflectedClass() { return &Record(); }

  Room* GetRoom() const { return room_; }
  MDrawingCanvas* GetCanvas() const { return canvas_; }

  // A write of the selection: its readers are invalidated, then edit(s)
  // changes it in place.
  template <class F>
  void EditSelection(F&& edit) {
    gen::InvalidateTransientField(&_model_.Selection, AsIObject());
    edit(_model_.Selection);
  }

  // The room, the canvas and the selection's objects.
  void VisitObjects(IObjectVisitor& visitor);

 private:
  Room* room_;
  MDrawingCanvas* canvas_;
};

// The node behind "Add drawing": a new canvas with its defaults, registered,
// in a new node named "Drawing". The caller inserts the node into a tree
// inside a Transaction lock.
MActivity* CreateDrawingActivity();

// The object the settings tab i of a drawing edits: -1 the canvas, 0 the
// single selected element (read through the selection's read barrier), 1
// the manager itself; null otherwise or when nothing single is selected.
ptr<IObject> DrawingStabObject(Drawing& drawing, int64 i);

// Registers MDrawingCanvas's activity adapter; false when it has one.
bool RegisterDrawingAdapter();

}  // namespace orvo
