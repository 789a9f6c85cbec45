/*
 * Lays out, measures and draws a text box's text, and turns keys into caret moves and model edits.
 * Positions in the box are byte offsets into the shown text; a password is shown as one asterisk
 * per character, so there they are character counts, converted by ToModelOffset on the way to the
 * model and by ByteToCharacterOffset on the way back. An edit goes to the model first. The carets
 * then move once, either in OnTextInsert or OnTextErase if the model reports the change during the
 * call, or in InsertTextAt or DeleteTextRange if it does not.
 */
#include "ovControls/text/TextBox.h"

#include <pango/pangocairo.h>
#include <wx/dnd.h>

#include <climits>
#include <cmath>

#include "ovControls/gen/CreateTextBox.h"
#include "ovControls/scrolling/PanView.h"
#include "ovView/Clipboard.h"
#include "ovView/GLCanvasForView.h"
#include "ovView/GLDrawing.h"

// OpenGL last: X11's headers define None and Always.
#include <GL/gl.h>

namespace orvo {

// ---- characters and offsets

namespace {

// The bytes of the character that starts with the byte u.
int64 CharacterLength(unsigned char u) {
  // The length is read from the lead byte alone: 0xE2 gives 3. ASCII and stray continuation bytes
  // give 1, so a walk over malformed text still moves forward.
  if (0xC0 <= u && u <= 0xDF) return 2;
  if (0xE0 <= u && u <= 0xEF) return 3;
  if (0xF0 <= u && u <= 0xF7) return 4;
  if (0xF8 <= u && u <= 0xFB) return 5;
  if (0xFC <= u && u <= 0xFD) return 6;
  return 1;
}

// Pango units of a length in pixels, within what Pango takes (-1 for one
// that is not finite or not positive, where no limit is wanted).
int ToPangoLimit(coord_t pixels) {
  // Pango counts 1024 units to the pixel, so 100.5 pixels become 102912 units.
  const double units = std::trunc(pixels * 1024);
  if (!std::isfinite(units) || units <= 0) return -1;
  return units >= INT_MAX ? INT_MAX : static_cast<int>(units);
}
int ToPangoLength(coord_t pixels) {
  const double units = std::trunc(pixels * 1024);
  // Here a length that is not finite becomes 0, and negative lengths are kept, since an indent may
  // be negative (Pango then makes a hanging indent).
  if (!std::isfinite(units)) return 0;
  return static_cast<int>(std::clamp(units, -double{INT_MAX}, double{INT_MAX}));
}

}  // namespace

int64 CountTextCharacters(const xchar* text, int64 n) {
  int64 count = 0;
  // A character cut off by the end still counts as one, because the step may pass n. The six bytes
  // of "aé€" are stepped at 0, 1 and 3 and give 3.
  for (int64 i = 0; i < n; i += CharacterLength(static_cast<unsigned char>(text[i]))) ++count;
  return count;
}

int64 CharacterToByteOffset(const xstring& text, int64 index) {
  const int64 n = text.Length();
  int64 i = 0;
  // An index past the end stops at the text's length. In "aé€" index 2 steps over 1 and 2 bytes
  // and gives offset 3.
  for (int64 k = 0; k < index && i < n; ++k) i += CharacterLength(static_cast<unsigned char>(text[i]));
  return std::min(i, n);
}

int64 ByteToCharacterOffset(const xstring& text, int64 offset) {
  // An offset inside a character counts that character too: in "aé€" offset 2 falls within the
  // second one and gives 2. A negative offset gives 0.
  const int64 n = std::min<int64>(offset, text.Length());
  return CountTextCharacters(text.Data(), n);
}

int32 EncodeTypedCharacter(int32 c, xchar out[4]) {
  // Control codes, surrogates and values past the Unicode range give 0 and leave out untouched;
  // callers take 0 to mean that no character was typed.
  if (c < 32 || c == 127 || (128 <= c && c < 160) || (0xD800 <= c && c <= 0xDFFF) || c > 0x10FFFF) return 0;
  const auto byte = [](int32 v) { return static_cast<xchar>(static_cast<unsigned char>(v)); };
  if (c < 0x80) {
    out[0] = byte(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = byte(0xC0 | (c >> 6));
    out[1] = byte(0x80 | (c & 0x3F));
    return 2;
  }
  // Three bytes carry 4, 6 and 6 bits: 0x20AC becomes E2 82 AC. No terminating zero is written, so
  // the returned count is needed.
  if (c < 0x10000) {
    out[0] = byte(0xE0 | (c >> 12));
    out[1] = byte(0x80 | ((c >> 6) & 0x3F));
    out[2] = byte(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = byte(0xF0 | (c >> 18));
  out[1] = byte(0x80 | ((c >> 12) & 0x3F));
  out[2] = byte(0x80 | ((c >> 6) & 0x3F));
  out[3] = byte(0x80 | (c & 0x3F));
  return 4;
}

// ---- layout and measuring

int32 ConfigureTextBoxLayout(TextLayout& layout, ptr<ITextBoxModel> m, coord_t ambientWidth) {
  // A layout is made once and then reused, so every property is set again below, even to its
  // default, or a value from an earlier call would remain.
  if (!layout.layout) layout = TextLayout::Create();
  PangoLayout* l = layout.layout;
  layout.SetFont(m.GetFontDescription());
  const MMargins margins = m.GetTextMargins();
  // A box of fixed width and height shows one line: line breaks do not start new paragraphs, and
  // the width limit is lifted at the end if the text would wrap.
  const bool oneLine = m.GetSizeCaps() == ESizeCaps::FixedWidthFixedHeight;
  pango_layout_set_width(l, ToPangoLimit(ambientWidth - margins.Left - margins.Right));
  const ETextAlignment a = m.GetAlignment();
  pango_layout_set_alignment(l, a == ETextAlignment::Left     ? PANGO_ALIGN_LEFT
                                : a == ETextAlignment::Centre ? PANGO_ALIGN_CENTER
                                                              : PANGO_ALIGN_RIGHT);
  pango_layout_set_justify(l, m.IsJustified());
  const EEllipsize e = m.GetEllipsize();
  pango_layout_set_ellipsize(l, e == EEllipsize::Start    ? PANGO_ELLIPSIZE_START
                                : e == EEllipsize::Middle ? PANGO_ELLIPSIZE_MIDDLE
                                : e == EEllipsize::End    ? PANGO_ELLIPSIZE_END
                                                          : PANGO_ELLIPSIZE_NONE);
  pango_layout_set_indent(l, ToPangoLength(m.GetParagraphIndent()));
  pango_layout_set_spacing(l, ToPangoLength(m.GetLineSpacing()));
  pango_layout_set_single_paragraph_mode(l, oneLine || m.GetSingleParagraphMode());
  pango_layout_set_auto_dir(l, m.GetEnableAutoDirection());
  const ETextWrapMode w = m.GetTextWrapMode();
  pango_layout_set_wrap(l, w == ETextWrapMode::Word   ? PANGO_WRAP_WORD
                           : w == ETextWrapMode::Char ? PANGO_WRAP_CHAR
                                                      : PANGO_WRAP_WORD_CHAR);
  const xstring& text = m.AccessText();
  if (m.IsPassword()) {
    // The asterisk is a single byte, so a byte offset in the shown text equals a character index
    // in the password. Caret and selection code relies on this.
    const xstring stars(static_cast<ssize32>(CountTextCharacters(text.Data(), text.Length())), '*');
    layout.SetText(stars);
  } else {
    layout.SetText(text);
  }
  // Aligned within the box while it fits, past its edge when it does not.
  if (oneLine && pango_layout_get_line_count(l) > 1) pango_layout_set_width(l, -1);
  // This is the length of the shown text: for a password its number of characters, not the model's
  // byte length.
  return layout.textLength;
}

coord_t FontPixelSize(const PangoFontDescription* font) {
  return font ? pango_font_description_get_size(font) / 1024.0 : 0;
}

coord_t MeasureUnwrappedTextWidth(PangoFontDescription* font, const xstring& text) {
  // No width is set on this fresh layout, so lines break only where the text itself has breaks,
  // and the widest line decides the result.
  TextLayout measure = TextLayout::Create();
  measure.SetFont(font);
  measure.SetText(text);
  return measure.GetPixelExtents().w;
}

Box2d TextCaretRect(const TextLayout& layout, int32 p, const MMargins& m) {
  PangoRectangle strong;
  pango_layout_get_cursor_pos(layout.layout, p, &strong, nullptr);
  coord_t height = strong.height / 1024.0;
  // A cursor without a height would be invisible, so the font's size stands in for it.
  if (height == 0) height = FontPixelSize(pango_layout_get_font_description(layout.layout));
  // The caret is one pixel wide and ends at the cursor's position: with a left margin of 2 and a
  // cursor at 10240 units (10 pixels), x is 2 + 10 - 1 = 11.
  return Box2d{m.Left + strong.x / 1024.0 + strong.width / 1024.0 - 1, m.Top + strong.y / 1024.0, 1, height};
}

int32 TextLineStart(const TextLayout& layout, int32 index) {
  int line = 0, x = 0, i = 0, trailing = 0;
  // The line found is a laid-out one, so in wrapped text this is the start of the visible row, not
  // of the paragraph. The index is clamped first because Pango expects one within the text.
  pango_layout_index_to_line_x(layout.layout, std::clamp(index, 0, layout.textLength), FALSE, &line, &x);
  pango_layout_line_x_to_index(pango_layout_get_line_readonly(layout.layout, line), 0, &i, &trailing);
  return std::clamp(i, 0, layout.textLength);
}

int32 TextLineEnd(const TextLayout& layout, int32 index) {
  int line = 0, x = 0, i = 0, trailing = 0;
  pango_layout_index_to_line_x(layout.layout, std::clamp(index, 0, layout.textLength), FALSE, &line, &x);
  // An x beyond the right edge makes Pango answer with the last character and a trailing count;
  // AdvanceByTrailing then moves from before that character to after it.
  pango_layout_line_x_to_index(pango_layout_get_line_readonly(layout.layout, line), INT_MAX, &i, &trailing);
  return std::clamp(layout.AdvanceByTrailing(i, trailing), 0, layout.textLength);
}

// ---- drawing

namespace {

void BeginSelectionBlend(const ColourRGBA& c) {
  // Texturing is off so that the quads take the plain colour. These settings stay in force after
  // the drawing, so later textured drawing has to set its own.
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4f(c.R, c.G, c.B, c.A);
}

}  // namespace

void DrawTextSelection(const TextLayout& layout, int32 lo, int32 hi, const MMargins& m, const ColourRGBA& colour) {
  PangoLayout* l = layout.layout;
  BeginSelectionBlend(colour);
  int line1 = 0, line2 = 0, startX = 0, endX = 0;
  // Needs lo <= hi. Each line from the one holding lo to the one holding hi gets its own quad.
  pango_layout_index_to_line_x(l, lo, FALSE, &line1, &startX);
  pango_layout_index_to_line_x(l, hi, FALSE, &line2, &endX);
  const int layoutWidth = pango_layout_get_width(l);
  const PangoAlignment alignment = pango_layout_get_alignment(l);
  for (int n = line1; n <= line2; ++n) {
    PangoLayoutLine* line = pango_layout_get_line_readonly(l, n);
    if (!line) break;
    PangoRectangle logical;
    pango_layout_line_get_extents(line, nullptr, &logical);
    PangoRectangle first;
    // A line's extents are relative to the line itself, so its vertical place in the layout is
    // taken from its first character.
    pango_layout_index_to_pos(l, line->start_index, &first);
    coord_t x = logical.x / 1024.0, width = logical.width / 1024.0;
    const coord_t height = logical.height / 1024.0, y = first.y / 1024.0;
    if (n == line1) {
      width = x + width - startX / 1024.0;
      x = startX / 1024.0;
    }
    if (n == line2) width = endX / 1024.0 - x;
    // Skips empty lines, and a last line of which nothing is selected because hi lies at its
    // start.
    if (width <= 0 || height <= 0) continue;
    // The x values so far start at the line's own left edge, so the space that alignment puts
    // before it is added. With a layout width of 200 and a line of 120 the spare is 80:
    // right-aligned text moves by 80, centred by 40. A width of -1 means no limit, hence no spare
    // space.
    if (layoutWidth >= 0 && alignment != PANGO_ALIGN_LEFT) {
      const coord_t spare = layoutWidth / 1024.0 - logical.width / 1024.0;
      x += alignment == PANGO_ALIGN_RIGHT ? spare : spare / 2;
    }
    // The quad starts one pixel further left, as TextCaretRect does, and is one pixel wider, so
    // its right edge stays in place.
    DrawQuad(Box2d{m.Left + x - 1, m.Top + y, width + 1, height});
  }
}

void DrawTextCaret(const Box2d& caret, const ColourRGBA& colour) {
  BeginSelectionBlend(colour);
  DrawQuad(caret);
}

// ---- dragging out

bool RunTextDragSource(ptr<IView> view, const xstring& utf8) {
  wxTextDataObject data(wxString::FromUTF8(utf8.Data(), static_cast<size_t>(utf8.Length())));
  wxDropSource source(data, GetCanvasOfView(view));
  wxDragResult result = wxDragNone;
  {
    // Other threads may change the model meanwhile.
    CSpaceUnlock unlock;
    result = source.DoDragDrop(wxDrag_AllowMove);
  }
  // True only for a move; a copy or a cancelled drag gives false.
  return result == wxDragMove;
}

// ---- keys

template <class Base>
int64 TextBoxMixin2<Base>::ToModelOffset(int64 shown) {
  if (!this->Model().IsPassword()) return shown;
  // With the password "é1", shown offset 2 is byte offset 3 in the model.
  return CharacterToByteOffset(this->Model().AccessText(), shown);
}

template <class Base>
bool TextBoxMixin2<Base>::EditingKeyDown(const WindowsKeyEvent& evt) {
  // The positions are taken once, before any edit. After a selection is deleted q.lo still marks
  // the spot, but q.hi and q.len no longer match the text.
  const TextBoxPositions q = this->Positions();
  const bool plainControl = evt.ControlDown() && !evt.ShiftDown();
  const TextLayout& layout = this->GetTextLayout();
  switch (evt.GetKeyCode()) {
    case 8:  // WXK_BACK
      if (q.lo < q.hi) {
        DeleteTextRange(q.lo, q.hi);
      } else {
        const int64 left = layout.CursorLeft(static_cast<int32>(q.p2));
        // The two offsets are put in order, whichever side of the caret CursorLeft lands on.
        DeleteTextRange(std::min(left, q.p2), std::max(left, q.p2));
      }
      return true;
    case 127:  // WXK_DELETE
      if (q.lo < q.hi) {
        DeleteTextRange(q.lo, q.hi);
      } else {
        const int64 right = layout.CursorRight(static_cast<int32>(q.p2));
        DeleteTextRange(std::min(right, q.p2), std::max(right, q.p2));
      }
      return true;
    case 'V':
      if (plainControl) {
        xstring pasted;
        bool offered = false;
        // Nothing changes unless the clipboard offered text.
        if (PasteTextFromClipboard(pasted, &offered) && offered) {
          if (q.lo < q.hi) {
            DeleteTextRange(q.lo, q.hi);
            InsertTextAt(q.lo, pasted.Data(), pasted.Length());
          } else {
            InsertTextAt(q.p2, pasted.Data(), pasted.Length());
          }
        }
      }
      return true;
    case 'X':
      if (q.lo < q.hi && plainControl) {
        const char* text = pango_layout_get_text(layout.layout);
        // The copy comes from the shown text, to which q's offsets belong, so cutting from a
        // password box copies asterisks. The text is deleted only if the copy succeeded.
        if (CopyTextToClipboard(text + q.lo, static_cast<ssize32>(q.hi - q.lo))) DeleteTextRange(q.lo, q.hi);
      }
      return true;
    default:
      return false;
  }
}

template <class Base>
bool TextBoxMixin2<Base>::TypedCharacter(const WindowsKeyEvent& evt) {
  // A key that gives no character (Home, the arrows) has none here; its key
  // code is no character.
  const int32 c = evt.GetUnicodeKey();
  xchar bytes[4];
  int32 n = 0;
  // Tab and Enter are let past the encoder, which refuses codes below 32.
  if (c != 9 && c != 13) {
    n = EncodeTypedCharacter(c, bytes);
    // Leaving here, before the selection is touched, keeps a key without a character from deleting
    // the selected text.
    if (n == 0) return false;
  }
  const TextBoxPositions q = this->Positions();
  if (q.lo < q.hi) DeleteTextRange(q.lo, q.hi);
  if (c == 9) {
    InsertTextAt(q.lo, "    ", 4);
  } else if (c == 13) {
    if (this->Model().OnEnter()) InsertTextAt(q.lo, "\n", 1);
  } else {
    InsertTextAt(q.lo, bytes, n);
  }
  return true;
}

template <class Base>
bool TextBoxMixin2<Base>::NavigationKey(const WindowsKeyEvent& evt) {
  if (!this->IsLinked()) return false;
  // Focus changes arrive as key events too, so whatever is not a key press goes to FocusEvent, as
  // do all events of a box without a caret.
  if (!this->ShowsCaret() || !evt.IsKeyDown()) return FocusEvent(evt);
  const TextLayout& layout = this->GetTextLayout();
  const TextBoxPositions q = this->Positions();
  const bool control = evt.ControlDown(), plainControl = control && !evt.ShiftDown();
  const int32 p2 = static_cast<int32>(q.p2);
  int64 position = 0;
  switch (evt.GetKeyCode()) {
    case 'A':
      if (plainControl) {
        this->SetCaretPos1(0);
        this->SetCaretPos2(q.len);
      }
      return true;
    case 'C':
      if (q.lo < q.hi && plainControl)
        CopyTextToClipboard(pango_layout_get_text(layout.layout) + q.lo, static_cast<ssize32>(q.hi - q.lo));
      return true;
    case 312:  // WXK_END
      // With Ctrl, End and Home go to the ends of the whole text, without it to those of the
      // visible row.
      position = control ? q.len : TextLineEnd(layout, p2);
      break;
    case 313:  // WXK_HOME
      position = control ? 0 : TextLineStart(layout, p2);
      break;
    case 314:  // WXK_LEFT
      position = layout.CursorLeft(p2);
      break;
    case 316:  // WXK_RIGHT
      position = layout.CursorRight(p2);
      break;
    case 315:  // WXK_UP
      position = layout.MoveCursorLines(p2, -1);
      break;
    case 317:  // WXK_DOWN
      position = layout.MoveCursorLines(p2, 1);
      break;
    case 366:    // WXK_PAGEUP
    case 367: {  // WXK_PAGEDOWN
      const ptr<IPanView> pan = FindAncestorPanView(this->AsView());
      // Without an enclosing pan view there is no page height to move by; the key still counts as
      // handled.
      if (!pan) return true;
      const coord_t page = pan.GetAmbientViewHeight();
      // A page is the visible height: in a view 300 pixels high, Page Up looks for the text 300
      // pixels above the caret.
      position = layout.IndexAtCursorOffset(p2, 0, evt.GetKeyCode() == 366 ? -page : page);
      break;
    }
    default:
      return FocusEvent(evt);
  }
  MoveCaret(evt.ShiftDown(), std::clamp<int64>(position, 0, q.len));
  return true;
}

template <class Base>
bool TextBoxMixin2<Base>::FocusEvent(const WindowsKeyEvent& evt) {
  if (!this->IsLinked()) return false;
  switch (evt.keyEventType) {
    case EKeyEventType::TakeTheFocus:
      this->ClaimKeyboardFocus();
      return true;
    case EKeyEventType::OnLoseViewFocus:
      this->SetHasKeyboardFocus(false);
      this->StopCaretBlink();
      return true;
    case EKeyEventType::OnGainViewFocus:
    case EKeyEventType::OnGainWindowFocus:
      this->RestartCaretBlink(true);
      return true;
    case EKeyEventType::OnLoseWindowFocus:
      // The focus flag is left alone here, unlike in OnLoseViewFocus: the view keeps its focus
      // within the window, and only the blinking stops until the window is active again.
      this->StopCaretBlink();
      return true;
    default:
      return false;
  }
}

template <class Base>
void TextBoxMixin2<Base>::ScrollCaretIntoView() {
  if (!this->ShowsCaret()) return;
  PanAncestorsToShowRect(this->GetCaretRect(), this->AsView());
}

// ---- edits and their notifications

template <class Base>
void TextBoxMixin2<Base>::ShiftCaretsForInsert(int64 threshold, int64 n) {
  if (n <= 0) return;
  // A caret exactly at the threshold moves too; OnTextInsert uses this to choose whether a caret
  // at the insertion point moves.
  if (const int64 p = this->GetCaretPos1(); p >= threshold) this->SetCaretPos1(p + n);
  if (const int64 p = this->GetCaretPos2(); p >= threshold) this->SetCaretPos2(p + n);
}

template <class Base>
void TextBoxMixin2<Base>::ShiftCaretsForErase(int64 i1, int64 i2) {
  const int64 n = i2 - i1;
  if (n <= 0) return;
  // After erasing 4 to 7, a caret at 9 goes to 6, one at 5 falls back to 4, and one at 4 stays.
  const auto moved = [&](int64 p) { return p >= i2 ? p - n : (i1 < p && p < i2 ? i1 : p); };
  if (const int64 p = this->GetCaretPos1(); moved(p) != p) this->SetCaretPos1(moved(p));
  if (const int64 p = this->GetCaretPos2(); moved(p) != p) this->SetCaretPos2(moved(p));
}

template <class Base>
void TextBoxMixin2<Base>::InsertTextAt(int64 i, const xchar* s, int64 n) {
  // The model may call OnTextInsert from within InsertText, which sets this flag and moves the
  // carets. Clearing it first lets the check after the call tell whether that happened; without
  // the check the carets would move twice.
  textChangeNotified_ = false;
  this->Model().InsertText(ToModelOffset(i), s, n);
  if (textChangeNotified_) return;
  textChangeNotified_ = true;
  const int64 shown = this->Model().IsPassword() ? CountTextCharacters(s, n) : n;
  // A negative count means that the number of characters is not known, so it is left alone.
  if (knownCharacters_ >= 0) knownCharacters_ += shown;
  ShiftCaretsForInsert(i, shown);
  ScrollCaretIntoView();
}

template <class Base>
void TextBoxMixin2<Base>::DeleteTextRange(int64 i1, int64 i2) {
  textChangeNotified_ = false;
  // Both offsets are converted before the call, while the model still holds the text they refer
  // to.
  this->Model().DeleteText(ToModelOffset(i1), ToModelOffset(i2));
  if (textChangeNotified_) return;
  textChangeNotified_ = true;
  if (knownCharacters_ >= 0) knownCharacters_ = std::max<int64>(0, knownCharacters_ - (i2 - i1));
  ShiftCaretsForErase(i1, i2);
  ScrollCaretIntoView();
}

template <class Base>
void TextBoxMixin2<Base>::OnTextInsert(bool localOp, int64 i1, int64 i2) {
  ++this->textChanges_;
  textChangeNotified_ = true;
  const xstring& text = this->Model().AccessText();
  const int64 len = text.Length();
  // The range is clamped against the text after the insertion, which already holds the new
  // characters.
  i1 = std::clamp<int64>(i1, 0, len);
  i2 = std::clamp<int64>(i2, i1, len);
  int64 start = i1, n = i2 - i1;
  if (this->Model().IsPassword()) {
    start = ByteToCharacterOffset(text, i1);
    n = ByteToCharacterOffset(text, i2) - start;
    knownCharacters_ = CountTextCharacters(text.Data(), len);
  }
  // A local insertion pushes a caret at its start along, another's leaves it in place: with 3
  // inserted at 5, a caret at 5 goes to 8 if local and stays at 5 if not, while one at 6 goes to 9
  // either way.
  ShiftCaretsForInsert(localOp ? start : start + 1, n);
  if (localOp) ScrollCaretIntoView();
}

template <class Base>
void TextBoxMixin2<Base>::OnTextErase(bool localOp, int64 i1, int64 i2) {
  ++this->textChanges_;
  textChangeNotified_ = true;
  const xstring& text = this->Model().AccessText();
  const int64 len = text.Length();
  i1 = std::clamp<int64>(i1, 0, len);
  // The end is not clamped to the length, because the erased bytes are already gone and i2 may lie
  // past what remains.
  i2 = std::max(i2, i1);
  int64 start = i1, end = i2;
  if (this->Model().IsPassword()) {
    const int64 now = CountTextCharacters(text.Data(), len);
    // The erased characters can no longer be counted, so their number is the drop in the total. If
    // "aéb" (3 known) loses bytes 1 to 3, 2 remain, and the shown range is 1 to 2. With no known
    // total, each erased byte counts as one character.
    const int64 before = knownCharacters_ >= 0 ? knownCharacters_ : now + (i2 - i1);
    start = ByteToCharacterOffset(text, i1);
    end = start + std::max<int64>(0, before - now);
    knownCharacters_ = now;
  }
  ShiftCaretsForErase(start, end);
  if (localOp) ScrollCaretIntoView();
}

// The member templates are defined in this source file, so the one base they are used with is
// instantiated here for other sources to link to.
template class TextBoxMixin2<TextBoxSelectionLevel>;

// ---- the view

TextBox::~TextBox() { CheckDestruction(); }

ptr<IView> CreateTextBox(ptr<ITextBoxModel> m) {
  auto* view = new TextBox(m);
  // A null model still gives a view; there is just no one to tell about it.
  if (m) m.SetView(view->AsView());
  RegisterGcObject(view->AsIObject());
  return view->AsView();
}

}  // namespace orvo
