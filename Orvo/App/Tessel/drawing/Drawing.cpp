/*
 * Connects a drawing canvas to the activity tree. The registered adapter makes one Drawing per
 * activity as its manager, holding the room, the canvas and the view settings with the selection;
 * the activity's view and its two settings stabs then get that Drawing back through Drawing::Of.
 * The manager therefore has to exist before the views are asked for, otherwise they come back
 * null. The rest gives MDrawingView the printing, comparison and serialising that a field value
 * needs.
 */
#include "Tessel/drawing/Drawing.h"

#include <type_traits>

#include "Tessel/NewObject.h"
#include "Tessel/RunTimeClass.h"
#include "Tessel/activities/Activity.h"
#include "Tessel/activities/ActivityAdapters.h"
#include "Tessel/activities/SettingsEditors.h"
#include "Tessel/drawing/DrawingGuiPolicy.h"
#include "Tessel/drawing/DrawingView.h"
#include "Tessel/world/Arena.h"
#include "ovObject/ObjectSpace.h"
#include "ovTessel/ActivityTree.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MDrawingCanvas.h"
#include "ovTessel/gen/PPathVertex.h"

namespace orvo {

// The record's fields are reflected by their offsets.
static_assert(std::is_standard_layout_v<MDrawingView>);

Drawing::Drawing(Room* room, MDrawingCanvas* canvas) : room_(room), canvas_(canvas) {
  // Passes a live instance to the run-time class, which takes the position of the model inside a
  // Drawing from it.
  RunTimeClass<Drawing>::NoteModelOffset(*this);
}

Drawing* Drawing::Make(Room* room, MDrawingCanvas* canvas) {
  auto* d = new Drawing(room, canvas);
  RegisterGcObject(d->AsIObject());
  return d;
}

const ReflectedClass& Drawing::Record() { return RunTimeClass<Drawing>::Record("orvo::Drawing"); }

Drawing* Drawing::Of(ptr<IObject> manager) {
  // Accepts only an object whose reflected class is this very record, which is what makes the
  // static_cast below valid. Null and other managers give null.
  if (!manager || manager.GetReflectedClass() != &Record()) return nullptr;
  return static_cast<Drawing*>(manager.Object);
}

void Drawing::VisitObjects(IObjectVisitor& visitor) {
  if (room_ != nullptr) VisitPtr(visitor, room_->AsIObject());
  VisitPtr(visitor, canvas_->AsIObject());
  const DrawingSelection& selection = _model_.Selection;
  for (const auto& [object, element] : selection.Elements()) VisitPtr(visitor, element);
  // The selection holds raw pointers to paths and their vertices, so both are reported to keep
  // them alive while selected.
  for (const auto& [path, vertices] : selection.Vertices()) {
    VisitPtr(visitor, path->AsIObject());
    for (PPathVertex* v : vertices) VisitPtr(visitor, v->AsIObject());
  }
}

void Print(TextWriter& w, const MDrawingView& v) {
  w << "MDrawingView(";
  Print(w, v.InputMode);
  w << ',' << (v.ShowGrid ? "true" : "false") << ',' << (v.SnapToGrid ? "true" : "false") << ',';
  w << v.GridSpacing << ",)";
}

bool operator==(const MDrawingView& a, const MDrawingView& b) {
  return a.InputMode == b.InputMode && a.ShowGrid == b.ShowGrid && a.SnapToGrid == b.SnapToGrid &&
         a.GridSpacing == b.GridSpacing;
}

// Compares the fields in turn, the same ones as operator==, and the first difference decides. With
// equal modes, a view without the grid sorts before one with it, whatever their GridSpacing.
bool operator<(const MDrawingView& a, const MDrawingView& b) {
  if (a.InputMode != b.InputMode) return a.InputMode < b.InputMode;
  if (a.ShowGrid != b.ShowGrid) return a.ShowGrid < b.ShowGrid;
  if (a.SnapToGrid != b.SnapToGrid) return a.SnapToGrid < b.SnapToGrid;
  return a.GridSpacing < b.GridSpacing;
}

// The view settings are never stored: their binary form is empty.
void SerialiseValue(Archive&, const MDrawingView&) {}
// Consumes nothing and leaves the record as it was, matching the empty form written above.
InputArchive DeserialiseValue(InputArchive in, MDrawingView&) { return in; }

MActivity* CreateDrawingActivity() {
  auto* canvas = NewRegistered<MDrawingCanvas>();
  return CreateMActivity(pref<IPersistable>(canvas->AsIPersistable()), xstring("Drawing"));
}

// Maps an index to the object whose settings are edited: -1 the canvas, 0 the selected element, 1
// the Drawing itself with its view settings. Index 0 gives null when SingleSelected has no element
// to offer, and CreateStabView then makes no view.
ptr<IObject> DrawingStabObject(Drawing& drawing, int64 i) {
  switch (i) {
    case -1: return drawing.GetCanvas()->AsIObject();
    case 0: {
      const AnyInterface single = drawing.GetSelection().SingleSelected();
      if (single.IsNull()) return {};
      return AsIObject(ptr<IPersistable>::FromAny(single));
    }
    case 1: return drawing.AsIObject();
    default: return {};
  }
}

namespace {

struct DrawingActivity {
  using Model = MDrawingCanvas;

  static bool HasChildActivities(MDrawingCanvas&) { return false; }
  static void GetChildActivities(MDrawingCanvas&, Activity&, xvector<Activity*>&) {}
  static bool EnableChatOverlay(MDrawingCanvas&, Activity&) { return true; }
  static ptr<IObject> CreateActivityMgr(MDrawingCanvas& m, Activity& activity) {
    return Drawing::Make(activity.GetRoom(), &m)->AsIObject();
  }
  static ptr<IView> CreateView(MDrawingCanvas&, Activity& activity) {
    Drawing* drawing = Drawing::Of(activity.GetActivityMgr());
    return drawing ? CreateDrawingView(*drawing) : ptr<IView>();
  }
  static int64 GetNumStabs(MDrawingCanvas&, Activity&) { return 2; }
  static xstring GetStabName(MDrawingCanvas&, Activity&, int64 i) {
    return xstring(i == 0 ? "Element" : "Mode");
  }
  static ptr<IView> CreateStabView(MDrawingCanvas&, Activity& activity, int64 i) {
    Drawing* drawing = Drawing::Of(activity.GetActivityMgr());
    if (drawing == nullptr) return {};
    const ptr<IObject> edited = DrawingStabObject(*drawing, i);
    if (!edited) return {};
    return CreateSettingsCtrlForObject(GetDrawingSettingsGuiPolicy(), edited);
  }
  static ptr<IView> CreateActionsMenu(MDrawingCanvas&, Activity&) { return {}; }
};

}  // namespace

bool RegisterDrawingAdapter() { return RegisterActivityAdapter<DrawingActivity>(); }

}  // namespace orvo
