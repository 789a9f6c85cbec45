// The text box: one multi-line text laid out by Pango, with a caret, a
// selection, keyboard editing, mouse selection, word selection by double
// click, clipboard cut, copy and paste, dragging the selection out, and a
// blinking caret. Everything that is look comes from the model
// (ITextBoxModel), which also owns and paints the text: the box lays the
// text out, keeps the caret and the selection, turns keys and mouse
// actions into the model's InsertText and DeleteText (it never changes the
// text itself), asks the model to paint the text into its texture, and
// draws the selection and the caret with OpenGL over it, so that caret
// moves and blinking never paint the text again.
//
// Positions are byte offsets into the shown text: the model's UTF-8 text,
// or in password mode one "*" per character of it, in which case the box
// maps star positions to the model's byte offsets and back, for edits and
// for change notifications alike. CaretPos2 is the caret and CaretPos1 the
// anchor of the selection; -1 in the caret means none, -1 in either no
// selection.
//
// The levels, outermost first:
//   RegisterVectorVieldNotificationsMixin2  listens to string edits while linked
//   TextBoxMixin2                           keys, focus, the editing wrappers
//   SelectionOnTextCtrlMixin2               the mouse: selecting, words, dragging out
//   RangesForSizeCapsMixin                  sizes from the model's caps
//   DrawTextBoxMixin                        layout, measuring, caret rectangle, drawing
//   DrawWithCairoMixin                      the texture the model paints into
//   BlinkCaretMixin                         keyboard focus and the caret's blinking
//   TransientTextBoxStateModel_model_mixin  the two caret positions
//   ViewModelMixin2<..., ITextBoxModel>     the model
//
// GUI thread only, under the object-space lock of the window's event; the
// blink tick takes the lock itself. Change notifications of edits made
// elsewhere come on the thread applying them, under the same space's lock:
// they touch only the caret fields.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include "ovControls/MouseCapture.h"
#include "ovControls/ViewMixins.h"
#include "ovControls/gen/BlinkCaretMixin_Mixin_0.h"
#include "ovControls/gen/ITextBoxModel.h"
#include "ovControls/gen/TransientTextBoxStateModel.h"
#include "ovControls/scrolling/IOneShotTimer.h"
#include "ovControls/text/TextBoxEventInfo.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/FieldNotification.h"
#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/ModelMixin.h"
#include "ovView/TextLayout.h"

namespace orvo {

// ---- helpers of the text box (TextBox.cpp)

// The number of characters of n bytes of text, each counted at its first
// byte: 0xC0-0xDF starts a 2-byte character, 0xE0-0xEF a 3-byte, 0xF0-0xF7
// a 4-byte, 0xF8-0xFB a 5-byte and 0xFC-0xFD a 6-byte one; any other byte
// is a character of its own. A character cut by the end counts once.
int64 CountTextCharacters(const xchar* text, int64 n);
// The byte offset at which character `index` of the text starts (the text's
// length for an index at or past its end, 0 for a negative one).
int64 CharacterToByteOffset(const xstring& text, int64 index);
// The number of characters that start before byte `offset` (so a byte
// inside a character maps to the star after that character's start).
int64 ByteToCharacterOffset(const xstring& text, int64 offset);

// The UTF-8 bytes of a typed character (1 to 4 into out); 0 for a control
// character (below 32, 127, 128-159), a surrogate or a code beyond Unicode,
// which insert nothing.
int32 EncodeTypedCharacter(int32 c, xchar out[4]);

// Sets up the view's layout from the model for the ambient width: font,
// width, alignment, justification, ellipsis, indent, spacing, paragraph
// mode, direction, wrapping, and the text (stars in password mode); answers
// the shown text's length. A box of fixed width and height (a number box)
// keeps its text on one line: text longer than the box runs past its edge
// instead of wrapping into lines that would make it taller.
int32 ConfigureTextBoxLayout(TextLayout& layout, ptr<ITextBoxModel> m, coord_t ambientWidth);
// The font's size in pixels (the description's size / 1024; 0 without one).
coord_t FontPixelSize(const PangoFontDescription* font);
// The logical width in pixels of the text laid out unwrapped in the font.
coord_t MeasureUnwrappedTextWidth(PangoFontDescription* font, const xstring& text);
// The caret's rectangle at position p of the layout: one pixel wide, just
// left of the strong cursor, within the margins; the font's size as height
// where the cursor has none.
Box2d TextCaretRect(const TextLayout& layout, int32 p, const MMargins& m);
// The start and end of the line that holds index (End: after the last
// character of the line).
int32 TextLineStart(const TextLayout& layout, int32 index);
int32 TextLineEnd(const TextLayout& layout, int32 index);
// Draws the selection [lo, hi) line by line as blended quads, and the caret
// as one quad (OpenGL, the view's coordinates).
void DrawTextSelection(const TextLayout& layout, int32 lo, int32 hi, const MMargins& m, const ColourRGBA& colour);
void DrawTextCaret(const Box2d& caret, const ColourRGBA& colour);

// Drags the text out of the view as a drop source (the object-space lock
// released meanwhile); answers whether the drag ended in a move.
using TextDragRunner = std::function<bool(ptr<IView> view, const xstring& utf8)>;
bool RunTextDragSource(ptr<IView> view, const xstring& utf8);

// Default answers of a text box's model for a plain paragraph: not
// masked, aligned left, not justified, no indent or extra spacing, no
// ellipsis, wrapped at words, line breaks kept, the direction from the
// text.
template <class Base>
class TextBoxModelBaseMixin : public Base {
 public:
  using Base::Base;
  bool IsPassword() { return false; }
  ETextAlignment GetAlignment() { return ETextAlignment::Left; }
  bool IsJustified() { return false; }
  coord_t GetParagraphIndent() { return 0; }
  coord_t GetLineSpacing() { return 0; }
  EEllipsize GetEllipsize() { return EEllipsize::None; }
  ETextWrapMode GetTextWrapMode() { return ETextWrapMode::Word; }
  bool GetSingleParagraphMode() { return false; }
  bool GetEnableAutoDirection() { return true; }
};

// ---- the levels

// The caret's keyboard focus and blinking: the transient fields
// HasKeyboardFocus and CaretBlinkOn, and the blink timer (made on first
// need; a test gives one it drives by hand). Each tick inverts
// CaretBlinkOn while the caret shows.
template <class Final, class Base>
class BlinkCaretMixin : public BlinkCaretMixin_Mixin_0_model_mixin<Final, Base> {
  using Fields = BlinkCaretMixin_Mixin_0_model_mixin<Final, Base>;

 public:
  using Fields::Fields;
  ~BlinkCaretMixin() { DisposeOneShotTimer(std::move(timer_)); }

  void UseBlinkTimer(std::unique_ptr<IOneShotTimer> timer) { timer_ = std::move(timer); }

  void OnDestroyView() {
    StopCaretBlink();
    Fields::OnDestroyView();
  }

  // The caret shows: the model enables it, the box has the focus and its
  // window has the keyboard focus.
  bool ShowsCaret() {
    if (!this->Model().IsCaretEnabled() || !this->GetHasKeyboardFocus()) return false;
    IViewWindow* w = GetViewWindowOfView(this->AsView());
    return w && w->HasKeyboardFocus();
  }
  void ClaimKeyboardFocus() {
    if (!this->Model().IsCaretEnabled()) return;
    this->SetHasKeyboardFocus(true);
    if (IViewWindow* w = GetViewWindowOfView(this->AsView())) w->SetViewWithFocus(ViewWithFocus{this->AsView(), true});
  }
  void RestartCaretBlink(bool on) {
    this->SetCaretBlinkOn(on);
    Final* self = &this->Self();
    Timer().Start(this->Model().GetCaretBlinkMilliSec(), [self] { self->BlinkTick(); });
  }
  void StopCaretBlink() {
    if (timer_) timer_->Stop();
  }
  // The timer's tick: under the object-space lock, while the caret shows,
  // the caret turns on or off and the timer starts again.
  void BlinkTick() {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    if (ShowsCaret()) RestartCaretBlink(!this->GetCaretBlinkOn());
  }

 private:
  IOneShotTimer& Timer() {
    if (!timer_) timer_ = MakeOneShotTimer();
    return *timer_;
  }
  std::unique_ptr<IOneShotTimer> timer_;
};

// The node names of the drawing level.
struct DrawTextBoxNames {
  static constexpr const char* kSelection = "DrawTextBoxMixin::GetSelection()";
  static constexpr const char* kTextLayout = "DrawTextBoxMixin::GetTextLayout()";
  static constexpr const char* kSuggestedWidth = "DrawTextBoxMixin::GetSuggestedWidth()";
  static constexpr const char* kSuggestedHeight = "DrawTextBoxMixin::GetSuggestedHeight()";
  static constexpr const char* kCaretRect = "DrawTextBoxMixin::GetCaretRect()";
};

// A selection (lo, hi), (-1, -1) for none.
struct TextSelection {
  int64 lo = -1;
  int64 hi = -1;
  friend bool operator==(const TextSelection&, const TextSelection&) = default;
};

// The layout, measuring, the caret rectangle and drawing. The layout's
// node counts as changed at every recalculation (its value is the number
// of them), so the texture follows every change of what the layout read;
// the texture never reads the caret.
template <class Base>
class DrawTextBoxMixin : public Base {
 public:
  template <class... A>
  explicit DrawTextBoxMixin(A&&... args)
      : Base(std::forward<A>(args)...),
        layout_(TextLayout::Create()),
        selection_({this, &ObjectOf}, DrawTextBoxNames::kSelection, [](void* p) { return Of(p).ComputeSelection(); }),
        layoutNode_({this, &ObjectOf}, DrawTextBoxNames::kTextLayout, [](void* p) { return Of(p).ComputeLayout(); }),
        suggestedWidth_({this, &ObjectOf}, DrawTextBoxNames::kSuggestedWidth,
                        [](void* p) { return Of(p).ComputeSuggestedWidth(); }, DGF_NO_STALE_PROPAGATION),
        suggestedHeight_({this, &ObjectOf}, DrawTextBoxNames::kSuggestedHeight,
                         [](void* p) { return Of(p).ComputeSuggestedHeight(); }, DGF_NO_STALE_PROPAGATION),
        caretRect_({this, &ObjectOf}, DrawTextBoxNames::kCaretRect, [](void* p) { return Of(p).ComputeCaretRect(); }) {}

  // The layout brought up to date.
  const TextLayout& GetTextLayout() {
    (void)layoutNode_.Get();
    return layout_;
  }
  // The shown text's length as last laid out.
  int64 ShownLength() const { return layout_.textLength; }
  TextSelection GetSelection() { return selection_.Get(); }
  Box2d GetCaretRect() { return caretRect_.Get(); }
  // How many times the layout was set up.
  int64 LayoutCount() { return layoutNode_.Get(); }

  coord_t GetSuggestedWidth() { return suggestedWidth_.Get(); }
  coord_t GetSuggestedHeight() { return suggestedHeight_.Get(); }

  // The texture: the model paints the view's area.
  void CairoDraw(cairo_t* cr, const Box2d& box) {
    const TextLayout& layout = GetTextLayout();
    const MMargins m = this->Model().GetTextMargins();
    this->Model().CairoDraw(cr, layout, Point2d{m.Left, m.Top}, box);
  }

  // The texture, then, while the caret shows, the selection and the caret.
  void Draw() {
    Base::Draw();
    if (!this->Self().ShowsCaret()) return;
    const TextSelection s = GetSelection();
    if (s.lo >= 0 && s.lo < s.hi) {
      const TextLayout& layout = GetTextLayout();
      const int64 len = layout.textLength;
      DrawTextSelection(layout, static_cast<int32>(std::min(s.lo, len)), static_cast<int32>(std::min(s.hi, len)),
                        this->Model().GetTextMargins(), this->Model().GetSelectBlendColour());
    }
    if (this->GetCaretBlinkOn()) {
      const Box2d r = GetCaretRect();
      if (r.w > 0 && r.h > 0) DrawTextCaret(r, this->Model().GetCaretColour());
    }
  }

  void OnDestroyView() {
    Base::OnDestroyView();
    selection_.Evict();
    layoutNode_.Evict();
    suggestedWidth_.Evict();
    suggestedHeight_.Evict();
    caretRect_.Evict();
  }

 private:
  static DrawTextBoxMixin& Of(void* p) { return *static_cast<DrawTextBoxMixin*>(p); }
  static ptr<IObject> ObjectOf(void* p) { return Of(p).AsIObject(); }

  TextSelection ComputeSelection() {
    int64 a = this->GetCaretPos1(), b = this->GetCaretPos2();
    if (a > b) std::swap(a, b);
    if (a == -1 || b == -1 || a == b) return TextSelection{};
    return TextSelection{a, b};
  }
  int64 ComputeLayout() {
    ConfigureTextBoxLayout(layout_, this->Model(), this->GetAmbientViewWidth());
    this->Self().OnLaidOut();
    return ++layouts_;
  }
  coord_t ComputeSuggestedWidth() {
    const coord_t w = this->Model().GetSuggestedTextWidth();
    if (w >= 0) return w;
    const MMargins m = this->Model().GetTextMargins();
    return m.Left + MeasureUnwrappedTextWidth(this->Model().GetFontDescription(), this->Model().AccessText()) + m.Right;
  }
  coord_t ComputeSuggestedHeight() {
    const TextLayout& layout = GetTextLayout();
    const MMargins m = this->Model().GetTextMargins();
    const coord_t text = static_cast<coord_t>(layout.GetPixelExtents().h);
    return m.Top + m.Bottom + std::max(FontPixelSize(this->Model().GetFontDescription()), text);
  }
  Box2d ComputeCaretRect() {
    const int64 p2 = this->GetCaretPos2();
    if (p2 == -1) return Box2d{0, 0, 0, 0};
    const TextLayout& layout = GetTextLayout();
    const int64 p = std::clamp<int64>(p2, 0, layout.textLength);
    return TextCaretRect(layout, static_cast<int32>(p), this->Model().GetTextMargins());
  }

  TextLayout layout_;
  int64 layouts_ = 0;
  gen::DGCachedMember<TextSelection> selection_;
  gen::DGCachedMember<int64> layoutNode_;
  gen::DGCachedMember<coord_t> suggestedWidth_;
  gen::DGCachedMember<coord_t> suggestedHeight_;
  gen::DGCachedMember<Box2d> caretRect_;
};

// The text box's view of its positions for one edit or key: the shown
// length, the anchor and the caret clamped to it (the anchor taken as the
// caret when there is no selection; a caret of -1 as 0), lo and hi.
struct TextBoxPositions {
  int64 len = 0;
  int64 p1 = 0;
  int64 p2 = 0;
  int64 lo = 0;
  int64 hi = 0;
};

// The mouse: a press places the caret and starts selecting, moves extend
// the selection until the release, a double click selects a word, and a
// press inside the selection drags it out.
template <class Base>
class SelectionOnTextCtrlMixin2 : public Base {
 public:
  using Base::Base;

  // Replaces the drag and drop of the window toolkit (tests).
  void UseTextDragRunner(TextDragRunner runner) { dragRunner_ = std::move(runner); }

  TextBoxPositions Positions() {
    TextBoxPositions r;
    r.len = this->GetTextLayout().textLength;
    const int64 c1 = this->GetCaretPos1(), c2 = this->GetCaretPos2();
    r.p2 = std::clamp<int64>(c2, 0, r.len);
    r.p1 = c1 < 0 || c2 < 0 ? r.p2 : std::min(c1, r.len);
    r.lo = std::min(r.p1, r.p2);
    r.hi = std::max(r.p1, r.p2);
    return r;
  }

  TextBoxEventInfo MakeEventInfo() {
    const TextLayout& layout = this->GetTextLayout();
    TextBoxEventInfo ei;
    ei.layout = &layout;
    ei.caretPos1 = std::min<int64>(this->GetCaretPos1(), layout.textLength);
    ei.caretPos2 = std::min<int64>(this->GetCaretPos2(), layout.textLength);
    ei.hasKeyboardFocus = this->GetHasKeyboardFocus();
    return ei;
  }

  bool OnMouseEvent(MouseEvent& e) {
    if (!this->IsLinked()) return false;
    {
      const TextBoxEventInfo ei = MakeEventInfo();
      if (this->Model().OnMouseEvent(ei, e)) return true;
    }
    if (!this->Model().IsCaretEnabled()) return false;
    const bool hadFocus = ViewHasFocus(this->AsView());
    const MMargins m = this->Model().GetTextMargins();
    const Point2d pt{e.pos.x - m.Left, e.pos.y - m.Top};
    bool handled = false;
    switch (e.type) {
      case EMouseEventType::LBUTTON_DOWN: {
        const int64 i = IndexAt(pt);
        if (i == -1) break;
        const TextBoxPositions q = Positions();
        if (this->GetHasKeyboardFocus() && q.lo <= i && i < q.hi) {
          DragSelectionOut(q);
        } else {
          this->Self().ClaimKeyboardFocus();
          this->SetCaretPos1(i);
          this->SetCaretPos2(i);
          selectingWithMouse_ = true;
          selectSteps_.Note(e.pos);
          e.CaptureMouse(this->AsView());
        }
        handled = true;
        break;
      }
      case EMouseEventType::MOVE:
      case EMouseEventType::LBUTTON_UP:
        if (!selectingWithMouse_) break;
        // Every move extends the selection, and the release as the last
        // one ends it.
        if (selectSteps_.Steps(e)) {
          if (const int64 i = IndexAt(pt); i != -1) this->Self().MoveCaret(true, i);
        }
        if (e.type == EMouseEventType::LBUTTON_UP) {
          selectingWithMouse_ = false;
          e.ReleaseMouse();
        }
        handled = true;
        break;
      case EMouseEventType::LOSE_CAPTURE:
        if (!selectingWithMouse_) break;
        selectingWithMouse_ = false;
        handled = true;
        break;
      case EMouseEventType::LBUTTON_DBL_CLICK:
        if (hadFocus) {
          if (const int64 i = IndexAt(pt); i != -1) SelectWordAround(i);
        } else {
          this->Self().ClaimKeyboardFocus();
        }
        handled = true;
        break;
      default:
        break;
    }
    e.SetCursor(EViewCursor::IBeam, true);
    return handled;
  }

  bool IsSelectingWithMouse() const { return selectingWithMouse_; }

 protected:
  // Counts the change notifications of the text (a drag's move deletes only
  // when none came meanwhile).
  int64 textChanges_ = 0;

 private:
  int64 IndexAt(const Point2d& pt) {
    const TextLayout& layout = this->GetTextLayout();
    const int32 i = layout.XYToIndex(pt);
    return i < 0 ? -1 : std::min<int64>(i, layout.textLength);
  }

  static bool IsWordByte(xchar c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return (u < 128 && (('0' <= u && u <= '9') || ('a' <= u && u <= 'z') || ('A' <= u && u <= 'Z'))) || u == '_';
  }
  void SelectWordAround(int64 i) {
    const TextLayout& layout = this->GetTextLayout();
    const xstring text = ShownText();
    const int64 len = std::min<int64>(layout.textLength, text.Length());
    int64 start = std::min(i, len), end = std::min(i, len);
    while (start > 0 && IsWordByte(text[start - 1])) --start;
    while (end < len && IsWordByte(text[end])) ++end;
    this->SetCaretPos1(start);
    this->SetCaretPos2(end);
  }

  // The shown text: the model's, or the stars in password mode.
  xstring ShownText() {
    if (!this->Model().IsPassword()) return this->Model().AccessText();
    return xstring(static_cast<ssize32>(this->GetTextLayout().textLength), '*');
  }

  void DragSelectionOut(const TextBoxPositions& q) {
    const xstring text = ShownText();
    xstring bytes;
    bytes.Assign(text.Data() + q.lo, static_cast<ssize32>(q.hi - q.lo));
    const int64 changesBefore = textChanges_;
    const bool moved = dragRunner_ ? dragRunner_(this->AsView(), bytes) : RunTextDragSource(this->AsView(), bytes);
    // The lock was released during the drag: the range taken before it
    // holds other text once anything changed the text meanwhile.
    if (moved && this->Model().IsMutable() && textChanges_ == changesBefore) this->Self().DeleteTextRange(q.lo, q.hi);
  }

  bool selectingWithMouse_ = false;
  DragSteps selectSteps_;
  TextDragRunner dragRunner_;
};

// Keys, the keyboard focus and the editing wrappers.
template <class Base>
class TextBoxMixin2 : public Base {
 public:
  using Base::Base;

  bool OnKey(const WindowsKeyEvent& evt) {
    if (!this->IsLinked()) return false;
    {
      const TextBoxEventInfo ei = this->MakeEventInfo();
      if (this->Model().OnKey(ei, evt)) return true;
    }
    if (this->Model().IsCaretEnabled() && this->Model().IsMutable() && this->GetHasKeyboardFocus()) {
      if (evt.IsKeyDown()) {
        if (EditingKeyDown(evt)) return true;
      } else if (evt.IsChar()) {
        if (TypedCharacter(evt)) return true;
      }
    }
    return NavigationKey(evt);
  }

  // Unless extend, the anchor moves too; the blink restarts and the caret
  // is scrolled into sight.
  void MoveCaret(bool extend, int64 position) {
    if (!extend) this->SetCaretPos1(position);
    this->SetCaretPos2(position);
    this->RestartCaretBlink(true);
    ScrollCaretIntoView();
  }
  void ScrollCaretIntoView();

  // Edits at shown positions (stars in password mode), made by the model;
  // when the model's notification does not come, the carets move here.
  void InsertTextAt(int64 i, const xchar* s, int64 n);
  void DeleteTextRange(int64 i1, int64 i2);

  // The change notifications, at the model's byte offsets.
  void OnTextInsert(bool localOp, int64 i1, int64 i2);
  void OnTextErase(bool localOp, int64 i1, int64 i2);

  // The layout was set up anew (the number of characters is known again).
  void OnLaidOut() { knownCharacters_ = this->ShownLength(); }

 private:
  bool EditingKeyDown(const WindowsKeyEvent& evt);
  bool TypedCharacter(const WindowsKeyEvent& evt);
  bool NavigationKey(const WindowsKeyEvent& evt);
  bool FocusEvent(const WindowsKeyEvent& evt);
  // The model's byte offset of a shown position, and back.
  int64 ToModelOffset(int64 shown);
  // Moves a caret field for an insertion or an erasure at shown positions.
  void ShiftCaretsForInsert(int64 threshold, int64 n);
  void ShiftCaretsForErase(int64 i1, int64 i2);

  bool textChangeNotified_ = false;
  // The shown text's length as the box last knew it (the layout's, then
  // followed through every notification): what an erasure of a password's
  // bytes took from the stars.
  int64 knownCharacters_ = -1;
};

// Registers the view as a listener of vector-field edits while it is
// linked, and hands the edits of its model's text to the level below.
template <class Base>
class RegisterVectorVieldNotificationsMixin2 : public Base {
 public:
  using Base::Base;
  using Final = typename Base::Final;

  void OnLinkView() {
    Base::OnLinkView();
    AddVectorFieldListener(AsListener());
  }
  void OnUnlinkView() {
    RemoveVectorFieldListener(AsListener());
    Base::OnUnlinkView();
  }

  void OnVectorInsert(bool localOp, FieldAddress fa, ssize32 i1, ssize32 i2) {
    if (IsText(fa)) this->OnTextInsert(localOp, i1, i2);
  }
  void OnVectorErase(bool localOp, FieldAddress fa, ssize32 i1, ssize32 i2) {
    if (IsText(fa)) this->OnTextErase(localOp, i1, i2);
  }

  ptr<IVectorFieldNotifications> AsListener() { return ptr<IVectorFieldNotifications>(&this->Self(), &kListenerTable); }

 private:
  bool IsText(FieldAddress fa) {
    return fa == static_cast<const void*>(&this->Model().AccessText());
  }
  static void Insert(void* p, bool localOp, ptr<IObject>, const Path&, FieldAddress fa, ssize32 i1, ssize32 i2) {
    static_cast<Final*>(p)->OnVectorInsert(localOp, fa, i1, i2);
  }
  static void Erase(void* p, bool localOp, ptr<IObject>, const Path&, FieldAddress fa, ssize32 i1, ssize32 i2) {
    static_cast<Final*>(p)->OnVectorErase(localOp, fa, i1, i2);
  }
  // The IObject slots are made here rather than copied from kIObjectTable,
  // which a constant expression may not read.
  static constexpr IVectorFieldNotifications::Table kListenerTable{gen::MakeTable<IObject, Final>(), &Insert,
                                                                   &Erase};
};

class TextBox;
// The levels below the keys (TextBox.cpp instantiates TextBoxMixin2 over
// them).
using TextBoxSelectionLevel = SelectionOnTextCtrlMixin2<RangesForSizeCapsMixin<DrawTextBoxMixin<DrawWithCairoMixin<
    BlinkCaretMixin<TextBox, TransientTextBoxStateModel_model_mixin<
                                 TextBox, ViewModelMixin2<BaseViewMixin<IObjectBaseMixin<TextBox>>, ITextBoxModel>>>>>>>;
using TextBoxBase = RegisterVectorVieldNotificationsMixin2<TextBoxMixin2<TextBoxSelectionLevel>>;

class TextBox final : public TextBoxBase {
 public:
  explicit TextBox(ptr<ITextBoxModel> model) : TextBoxBase(model) {}
  ~TextBox() override;

  // The nodes of the four transient fields.
  void EvictModelFieldNodes() {
    TransientTextBoxStateModel_model_mixin::EvictModelFieldNodes();
    BlinkCaretMixin_Mixin_0_model_mixin::EvictModelFieldNodes();
  }

  // ---- IView (the rest comes from the levels)
  ESizeCaps GetSizeCaps() { return Model().GetSizeCaps(); }
  void SetSuggestedWidth(coord_t) {}
  void SetSuggestedHeight(coord_t) {}
  VarSizePriority GetVarWidthPriority() { return 50; }
  VarSizePriority GetVarHeightPriority() { return 50; }
};

}  // namespace orvo
