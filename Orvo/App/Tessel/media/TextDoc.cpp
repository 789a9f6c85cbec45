/*
 * Connects a shared text document to a text box. The adapter makes a TextDoc manager for the
 * activity, and each view gets a new TextDocViewModel over that manager, so several views can edit
 * one document while keeping their own font description. Reads go from the model straight to the
 * document, and edits return to it as insertions and erasures after a range check. The settings
 * tabs edit the same document through reflected grids.
 */
#include "Tessel/media/TextDoc.h"

#include <cairo.h>

#include <limits>

#include "Tessel/activities/Activity.h"
#include "Tessel/activities/ActivityAdapters.h"
#include "Tessel/activities/SettingsEditors.h"
#include "Tessel/media/TextSettingsGuiPolicy.h"
#include "Tessel/world/Arena.h"
#include "ovControls/editors/GuiPolicy.h"
#include "ovControls/gen/CreateTextBox.h"
#include "ovModel/Colour.h"
#include "ovObject/ObjectSpace.h"
#include "ovTessel/gen/MTextDoc.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Path.h"

namespace orvo {

// ---- the manager

TextDoc* TextDoc::Make(Room* room, MTextDoc* doc) {
  auto* t = new TextDoc(room, doc);
  RegisterGcObject(t->AsIObject());
  return t;
}

void TextDoc::VisitObjects(IObjectVisitor& visitor) {
  // A document outside a room has no room to report; the document itself must not be null.
  if (room_ != nullptr) VisitPtr(visitor, room_->AsIObject());
  VisitPtr(visitor, doc_->AsIObject());
}

// ---- the view's model

TextDocViewModel* TextDocViewModel::Make(TextDoc* doc) {
  auto* m = new TextDocViewModel(doc);
  RegisterGcObject(m->AsIObject());
  return m;
}

void TextDocViewModel::VisitObjects(IObjectVisitor& visitor) {
  VisitPtr(visitor, doc_->AsIObject());
  // The view is held by the model once SetView has been called, so it has to be reported too.
  VisitPtr(visitor, view_);
}

PangoFontDescription* TextDocViewModel::ComputeFontDescription() {
  // The same holder is filled again at each computation, so callers get a pointer into this model
  // and must not free it or keep it beyond the model's life.
  SetPangoFontDescription(description_, Doc().GetFont());
  return description_.description;
}

void TextDocViewModel::CairoDraw(cairo_t* cr, const TextLayout& layout, const Point2d& origin, const Box2d&) {
  const ColourRGBA c = HSLAToRGBA(Doc().GetTextColour());
  // The box is far larger than ordinary text needs. With left and top alignment its size does not
  // move the text, so the layout starts exactly at the origin.
  layout.Draw(cr, Box2d{origin.x, origin.y, 1e6, 1e6}, EHorizJustification::Left, EVertJustification::Top, c.R, c.G,
              c.B, c.A);
}

void TextDocViewModel::InsertText(int64 i, const xchar* s, int64 n) {
  MTextDoc& doc = Doc();
  const int64 length = doc.GetModel().Text.Length();
  // An offset equal to the length is allowed and appends: with 5 bytes of text, 0 to 5 are
  // accepted and 6 is refused.
  if (i < 0 || i > length) throw ProgrammingErrorException("TextDocViewModel::InsertText: offset outside the text");
  // The room left is found by subtraction, because adding n to the length first could overflow.
  // Both checks come before the casts to ssize32, so neither cast can cut a value short.
  if (n < 0 || n > std::numeric_limits<ssize32>::max() - length)
    throw ProgrammingErrorException("TextDocViewModel::InsertText: bad byte count");
  doc.InsertIntoText(static_cast<ssize32>(i), s, static_cast<ssize32>(n));
}

void TextDocViewModel::DeleteText(int64 i1, int64 i2) {
  MTextDoc& doc = Doc();
  const int64 length = doc.GetModel().Text.Length();
  // The three tests together give 0 <= i1 <= i2 <= length, so the casts below keep their values.
  // An empty range such as [3, 3) passes and is handed on as it is.
  if (i1 < 0 || i1 > i2 || i2 > length)
    throw ProgrammingErrorException("TextDocViewModel::DeleteText: range outside the text");
  doc.EraseFromText(static_cast<ssize32>(i1), static_cast<ssize32>(i2));
}

// ---- MTextDoc as an activity

namespace {

struct TextDocActivity {
  using Model = MTextDoc;

  // The unchecked cast holds because CreateActivityMgr below makes a TextDoc; a null object stays
  // null and is tested by the callers.
  static TextDoc* ManagerOf(Activity& activity) { return static_cast<TextDoc*>(activity.GetActivityMgr().Object); }

  static bool HasChildActivities(MTextDoc&) { return false; }
  static void GetChildActivities(MTextDoc&, Activity&, xvector<Activity*>&) {}
  static bool EnableChatOverlay(MTextDoc&, Activity&) { return true; }
  static ptr<IObject> CreateActivityMgr(MTextDoc& m, Activity& activity) {
    return TextDoc::Make(activity.GetRoom(), &m)->AsIObject();
  }
  static ptr<IView> CreateView(MTextDoc&, Activity& activity) {
    TextDoc* doc = ManagerOf(activity);
    if (doc == nullptr) return {};
    return CreateTextBox(TextDocViewModel::Make(doc)->AsModel());
  }
  // The two tabs counted are Font and Layout; the settings screen at index -1 is asked for
  // separately and is not part of the count.
  static int64 GetNumStabs(MTextDoc&, Activity&) { return 2; }
  static xstring GetStabName(MTextDoc&, Activity&, int64 i) {
    return i == 0 ? xstring("Font") : i == 1 ? xstring("Layout") : xstring();
  }
  // -1: the document's settings; 0: the grid of its Font; 1: the grid of
  // its Layout. Edits in the grids are the document's recorded writes at
  // the fields' paths.
  static ptr<IView> CreateStabView(MTextDoc&, Activity& activity, int64 i) {
    // The document is taken from the manager, so without a manager there is no settings view
    // either.
    TextDoc* doc = ManagerOf(activity);
    if (doc == nullptr) return {};
    MTextDoc& m = *doc->GetDoc();
    const ptr<IGuiPolicy> gp = GetTextSettingsGuiPolicy();
    switch (i) {
      case -1:
        return CreateSettingsCtrlForObject(gp, m.AsIObject());
      case 0:
        // The object and the path say where an edit is written, while the pointer gives the grid
        // the field inside the document itself, not a copy. The const_cast only fits the
        // parameter's type; writing through that pointer would bypass the recorded write.
        return CreateReflectedClassInstanceCtrl(gp, MetaDataParams(), m.AsIObject(), MTextDoc::ModelPath_Font(),
                                                GetReflectedClass_MFont(),
                                                const_cast<MFont*>(&m.GetModel().Font));
      case 1:
        return CreateReflectedClassInstanceCtrl(gp, MetaDataParams(), m.AsIObject(), MTextDoc::ModelPath_Layout(),
                                                GetReflectedClass_MTextLayout(),
                                                const_cast<MTextLayout*>(&m.GetModel().Layout));
      default:
        return {};
    }
  }
  static ptr<IView> CreateActionsMenu(MTextDoc&, Activity&) { return {}; }
};

}  // namespace

bool RegisterTextDocAdapter() { return RegisterActivityAdapter<TextDocActivity>(); }

}  // namespace orvo
