// Models of the text controls' tests, shared by the unit and the window
// tests.
//
// TestTextBox answers ITextBoxModel and IEditTextCtrlModel. Its text is a
// model field of its own, read through the model read barrier and edited
// through the model-field writes (InsertIntoStringModelField,
// EraseFromStringModelField), so that its edits are recorded, notify the
// text box with localOp true and redraw what read the text; edits made
// "elsewhere" (RemoteInsert, RemoteErase) change the text and notify with
// localOp false, as the replication engine does. It logs every InsertText,
// DeleteText and OnEnter, and counts its paintings.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ovControls/StandardControls.h"
#include "ovControls/basic/BorderCtrl.h"
#include "ovControls/gen/IEditTextCtrlModel.h"
#include "ovControls/gen/ITextBoxModel.h"
#include "ovControls/scrolling/PanView.h"
#include "ovControls/scrolling/ScrollView.h"
#include "ovControls/ViewMixins.h"
#include "ovControls/text/EditTextCtrl.h"
#include "ovControls/text/TextBox.h"
#include "ovObject/FieldNotification.h"
#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/ModelMixin.h"
#include "ovObject/ObjectSpace.h"
#include "ovUtils/Path.h"
#include "ovView/TextLayout.h"

namespace orvo::test {

// The path of a text model's fields.
inline const Path& TextFieldPath(int field) {
  static const Path paths[] = {Path::MakeIndices({0}), Path::MakeIndices({1})};
  return paths[field];
}

class TestTextBox final
    : public TextBoxModelBaseMixin<EditTextCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<TestTextBox>>>> {
 public:
  static TestTextBox* Make(const std::string& text) {
    auto* m = new TestTextBox;
    m->text_ = xstring(text.c_str());
    SetPangoFontDescription(m->font_, MakeStandardFont());
    RegisterGcObject(m->AsIObject());
    return m;
  }

  ptr<ITextBoxModel> AsTextBox() { return gen::InterfaceOf<ITextBoxModel>(this); }
  ptr<IEditTextCtrlModel> AsEditText() { return gen::InterfaceOf<IEditTextCtrlModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TestTextBox, ITextBoxModel, IEditTextCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& visitor) { VisitPtr(visitor, view); }

  std::string Text() const { return std::string(text_.begin(), text_.end()); }
  // The model's own writes of its fields.
  void SetText(const std::string& s) { gen::AssignField(TextFieldPath(0), &text_, xstring(s.c_str()), AsIObject()); }
  void SetState(bool enabled, bool isMutable, bool valid, bool dirty) {
    state_ = {enabled, isMutable, valid, dirty};
    gen::AssignField(TextFieldPath(1), &stateRevision_, stateRevision_ + 1, AsIObject());
  }
  // Edits made elsewhere: the text changes and the listeners are told with
  // localOp false.
  void RemoteInsert(ssize32 i, const std::string& s) {
    text_.Insert(i, s.data(), static_cast<ssize32>(s.size()));
    FireOnVectorInsert(false, AsIObject(), TextFieldPath(0), &text_, i, i + static_cast<ssize32>(s.size()));
  }
  void RemoteErase(ssize32 i1, ssize32 i2) {
    text_.Erase(i1, i2 - i1);
    FireOnVectorErase(false, AsIObject(), TextFieldPath(0), &text_, i1, i2);
  }

  // ---- ITextBoxModel
  void SetView(ptr<IView> v) { view = v; }
  PangoFontDescription* GetFontDescription() { return font_.description; }
  bool IsPassword() { return password; }
  ColourRGBA GetSelectBlendColour() { return ColourRGBA{0, 0, 1, 0.3f}; }
  void CairoDraw(cairo_t* cr, const TextLayout& layout, const Point2d& at, const Box2d&) {
    ++paints;
    layout.Draw(cr, Box2d{at.x, at.y, 1e6, 1e6}, EHorizJustification::Left, EVertJustification::Top, 0, 0, 0, 1);
  }
  ColourRGBA GetCaretColour() { return ColourRGBA{1, 0, 0, 1}; }
  int32 GetCaretBlinkMilliSec() { return 500; }
  MMargins GetTextMargins() { return margins; }
  bool IsCaretEnabled() { return caretEnabled; }
  bool IsMutable() {
    ObserveState();
    return state_.isMutable;
  }
  bool IsEnabled() {
    ObserveState();
    return state_.enabled;
  }
  bool IsValid() {
    ObserveState();
    return state_.valid;
  }
  bool IsDirty() {
    ObserveState();
    return state_.dirty;
  }
  coord_t GetSuggestedTextWidth() { return suggestedWidth; }
  ESizeCaps GetSizeCaps() { return caps; }
  bool OnEnter() {
    calls.push_back("OnEnter");
    return enter;
  }
  bool OnKey(const TextBoxEventInfo&, const WindowsKeyEvent&) { return takeKeys; }
  bool OnMouseEvent(const TextBoxEventInfo&, MouseEvent&) { return false; }
  const xstring& AccessText() {
    if (gen::IsObserving()) gen::ObserveField(TextFieldPath(0), AsIObject());
    return text_;
  }
  void InsertText(int64 i, const xchar* s, int64 n) {
    calls.push_back("InsertText(" + std::to_string(i) + ",\"" + std::string(s, static_cast<size_t>(n)) + "\")");
    i = std::clamp<int64>(i, 0, text_.Length());
    if (notify) {
      InsertIntoStringModelField(TextFieldPath(0), &text_, static_cast<ssize32>(i), s, static_cast<ssize32>(n),
                                 AsIObject());
    } else {
      text_.Insert(static_cast<ssize32>(i), s, static_cast<ssize32>(n));
    }
  }
  void DeleteText(int64 i1, int64 i2) {
    calls.push_back("DeleteText(" + std::to_string(i1) + "," + std::to_string(i2) + ")");
    i1 = std::clamp<int64>(i1, 0, text_.Length());
    i2 = std::clamp<int64>(i2, i1, text_.Length());
    if (notify) {
      EraseFromStringModelField(TextFieldPath(0), &text_, static_cast<ssize32>(i1), static_cast<ssize32>(i2),
                                AsIObject());
    } else {
      text_.Erase(static_cast<ssize32>(i1), static_cast<ssize32>(i2 - i1));
    }
  }

  // Answers of the test's choosing.
  bool password = false;
  bool caretEnabled = true;
  bool enter = true;
  bool notify = true;
  bool takeKeys = false;
  MMargins margins{4, 2, 4, 2};
  coord_t suggestedWidth = -1;
  ESizeCaps caps = ESizeCaps::VariableWidthFixedHeight;

  // What the model was asked.
  std::vector<std::string> calls;
  int paints = 0;
  ptr<IView> view;

 private:
  struct State {
    bool enabled = true;
    bool isMutable = true;
    bool valid = true;
    bool dirty = false;
  };
  void ObserveState() {
    if (gen::IsObserving()) gen::ObserveField(TextFieldPath(1), AsIObject());
  }

  xstring text_;
  int64 stateRevision_ = 0;
  State state_;
  PangoFontDescriptionHolder font_;
};

// The text box inside a text control (a border around a scroll view around
// the box), made when first asked for; null when the control is not one.
inline TextBox* TextBoxOf(ptr<IView> control) {
  if (!control) return nullptr;
  auto* border = static_cast<UBorderCtrl*>(control.Object);
  const ptr<IView> scroll = border->GetChildView();
  if (!scroll) return nullptr;
  const ptr<IView> pan = static_cast<ScrollView*>(scroll.Object)->GetPanView();
  if (!pan) return nullptr;
  const ptr<IView> box = static_cast<PanView*>(pan.Object)->GetChild();
  return box ? static_cast<TextBox*>(box.Object) : nullptr;
}

// A key-down, a character or a focus event as the window delivers them.
inline WindowsKeyEvent KeyDown(int32 code, uint32 modifiers = 0) {
  WindowsKeyEvent e;
  e.stroke = EKeyStroke::KeyDown;
  e.keyCode = code;
  e.modifiers = modifiers;
  return e;
}
inline WindowsKeyEvent CharKey(int32 c) {
  WindowsKeyEvent e;
  e.stroke = EKeyStroke::Char;
  e.keyCode = c;
  e.unicodeKey = c;
  return e;
}
// A key that gives no character as the toolkit sends its character event
// (Home: key code 313, no Unicode character).
inline WindowsKeyEvent CharOfKey(int32 code) {
  WindowsKeyEvent e;
  e.stroke = EKeyStroke::Char;
  e.keyCode = code;
  return e;
}
inline constexpr uint32 kCtrl = static_cast<uint32>(EKeyModfier::Ctrl);
inline constexpr uint32 kShift = static_cast<uint32>(EKeyModfier::Shift);

}  // namespace orvo::test
