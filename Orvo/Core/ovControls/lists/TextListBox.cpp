/*
 * Lays out, measures, paints and takes input for a column of one-line text items. Painting finds
 * the items under the clip and asks ItemLayout for each; its cached node reports the width it got
 * to Measured, which may widen the list through a posted task. That task sets widestItem_, which
 * ComputeSize reads, and so brings the size up to date. Painting, hit testing and the caret share
 * the same band arithmetic, built on Pitch. Mouse and keys set the caret first and then tell the
 * model, with commit true only for a release or Return.
 */
#include "ovControls/lists/TextListBox.h"

#include <GL/gl.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ovControls/MouseCapture.h"
#include "ovControls/gen/CreateTextListBox.h"
#include "ovControls/gen/CreateTextListBoxFactory.h"
#include "ovView/CairoDrawing.h"
#include "ovView/GLDrawing.h"
#include "ovView/gen/CreateViewUsingTheViewFactoryRegistry.h"

namespace orvo {

namespace {

// A layout of one line in the font.
void SetOneLine(TextLayout& layout, const PangoFontDescription* font) {
  layout.SetFont(font);
  pango_layout_set_single_paragraph_mode(layout.layout, true);
}

// The text on one line: each line or paragraph break (CR LF, LF, CR, NEL,
// U+2028, U+2029) a space, so that the line keeps the font's height (the
// mark Pango shows for a break may come from a taller font).
void SetOneLineText(TextLayout& layout, const xstring& text) {
  const char* p = text.Data();
  const int32 n = text.Length();
  std::string line;
  line.reserve(static_cast<size_t>(n));
  for (int32 i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    const auto next = [&](int32 k) { return i + k < n ? static_cast<unsigned char>(p[i + k]) : 0; };
    // Skips the LF of a CR LF pair. c still holds the CR, so the pair adds one space and not two.
    if (c == '\r' && next(1) == '\n') ++i;
    if (c == '\r' || c == '\n') {
      line += ' ';
    } else if (c == 0xC2 && next(1) == 0x85) {
      line += ' ';
      i += 1;
    } else if (c == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) {
      line += ' ';
      i += 2;
    } else {
      line += static_cast<char>(c);
    }
  }
  layout.SetText(line.data(), static_cast<int32>(line.size()));
}

}  // namespace

// One item's layout in the factory's font, its text the model's item on one
// line. An evicted node leaves the list's cache and is destroyed; the next
// use of its index makes a new one.
class TextListBox::ItemLayoutNode final : public DGDepNode {
 public:
  ItemLayoutNode(TextListBox& list, int64 index) : list_(list), index_(index) {}

  bool Recalculate() override {
    SetOneLine(layout, list_.GetFactory().font_description());
    SetOneLineText(layout, list_.Model().GetItem(index_));
    list_.Measured(layout.GetPixelExtents().w);
    return true;
  }
  // Erasing the map entry destroys this node, so nothing may touch the node once this has run.
  void OnEvict() override { list_.layouts_.erase(index_); }
  xstring GetDescription() override {
    return xstring(("DrawTextListBoxMixin::GetTextLayout(" + std::to_string(index_) + ")").c_str());
  }
  void VisitObjects(IObjectVisitor& visitor) override { VisitPtr(visitor, list_.AsIObject()); }

  TextLayout layout = TextLayout::Create();

 private:
  TextListBox& list_;
  int64 index_;
};

TextListBox::TextListBox(ptr<ITextListBoxModel> model, TextListBoxFactoryObject* factory)
    : FixedViewSizeMixin(model, factory) {}

TextListBox::~TextListBox() { CheckDestruction(); }

// ---- item geometry

int64 TextListBox::NumItems() { return Model().GetNumItems(); }

const TextLayout& TextListBox::ItemLayout(int64 i) {
  auto it = layouts_.find(i);
  if (it == layouts_.end()) it = layouts_.emplace(i, std::make_unique<ItemLayoutNode>(*this, i)).first;
  ItemLayoutNode& node = *it->second;
  node.Evaluate();
  return node.layout;
}

// The layout is given no text: Pango still makes an empty layout as high as one line of its font.
coord_t TextListBox::ComputeLineHeight() {
  TextLayout line = TextLayout::Create();
  SetOneLine(line, GetFactory().font_description());
  return line.GetPixelExtents().h;
}

int64 TextListBox::GetItemAtY(coord_t y) {
  const coord_t p = Pitch();
  // With Margins.Top 2 and pitch 20, y = 45 gives 2.15, so item 2; the spacing below a line
  // belongs to that line's band. A pitch of 0 gives infinity or NaN here, which the next test
  // turns away.
  const coord_t along = (y - Look().Margins.Top) / p;
  // (Also false for NaN.)
  if (!(p > 0) || !(along >= 0)) return -1;
  const int64 n = NumItems();
  return along < static_cast<coord_t>(n) ? static_cast<int64>(along) : -1;
}

TextListBox::ItemRange TextListBox::GetItemsBetween(coord_t y0, coord_t y1) {
  const coord_t p = Pitch();
  const int64 n = NumItems();
  if (!(p > 0) || !(y1 > y0) || n <= 0) return {};
  const coord_t top = Look().Margins.Top;
  // The floor takes in a band cut by y0, the ceiling one cut by y1: with top 2 and pitch 20, 30 to
  // 62 gives 1.4 and 3, so items 1 and 2. After clamping, a span wholly beyond the items is empty.
  const coord_t first = std::floor((y0 - top) / p), end = std::ceil((y1 - top) / p);
  const auto clamp = [n](coord_t v) { return static_cast<int64>(std::clamp(v, 0.0, static_cast<coord_t>(n))); };
  return {clamp(first), clamp(end)};
}

// Does not check i; the callers here test it against NumItems first. LineSpacing is left out of
// the height: with Margins.Top 2, line height 18, spacing 2 and added margins of 1, item 3's line
// starts at 62 and its rectangle runs from 61 to 81.
Box2d TextListBox::GetItemRect(int64 i) {
  const MTextListBoxFactory& look = Look();
  const coord_t top = look.Margins.Top + static_cast<coord_t>(i) * Pitch();
  const coord_t left = look.Margins.Left - look.SelectedItemAddMargins.Left;
  const coord_t right = GetAmbientViewWidth() - look.Margins.Right + look.SelectedItemAddMargins.Right;
  const coord_t y = top - look.SelectedItemAddMargins.Top;
  const coord_t bottom = top + LineHeight() + look.SelectedItemAddMargins.Bottom;
  return Box2d{left, y, right - left, bottom - y};
}

Point2d TextListBox::ComputeSize() {
  const MTextListBoxFactory& look = Look();
  const int64 n = NumItems();
  coord_t widest = 0;
  if (n > 0) {
    if (!measure_.layout) measure_ = TextLayout::Create();
    SetOneLine(measure_, GetFactory().font_description());
    for (int64 i = 0; i < std::min(n, kWidthItems); ++i) {
      SetOneLineText(measure_, Model().GetItem(i));
      widest = std::max<coord_t>(widest, measure_.GetPixelExtents().w);
    }
  }
  // Other items than when the size was last computed (another count, or
  // other first items): the width starts again from the items as they are
  // now, so that a removed item's width is not kept.
  if (n != sizedItems_ || widest != sizedFirst_) widestItem_ = widestLaidOut_ = 0;
  sizedItems_ = n;
  sizedFirst_ = widest;
  // This read must follow the reset above, or a removed item's width would come back. It also ties
  // the size to widestItem_, so that a wider item found later leads to a new size.
  widest = std::max(widest, GetWidestItem());
  sizedWidest_ = widest;
  // LineSpacing lies between lines and not after the last one: 3 items with pitch 20, spacing 2
  // and margins of 2 and 2 are 4 + 60 - 2 = 62 high.
  return Point2d{look.Margins.Left + widest + look.Margins.Right,
                 look.Margins.Top + look.Margins.Bottom + static_cast<coord_t>(n) * Pitch() - look.LineSpacing};
}

Box2d TextListBox::ComputeCaretRect() {
  const int64 c = GetCaretPos();
  if (c < 0 || c >= NumItems()) return Box2d{0, 0, 0, 0};
  return GetItemRect(c);
}

// Called while an item's node is being evaluated, as during a painting, so it only notes the width
// and leaves the change to the task. widening_ allows one waiting task at a time, and the task
// reads the width when it runs: with a size of 100, items of 120 and then 150 post one task, which
// sets 150.
void TextListBox::Measured(coord_t width) {
  if (width <= sizedWidest_ || width <= widestLaidOut_) return;
  widestLaidOut_ = width;
  if (widening_) return;
  widening_ = true;
  PostViewTask(AsView(), [this] {
    widening_ = false;
    // A size computed in the meantime may have reset both widths to 0; the task then has nothing
    // to widen.
    if (widestLaidOut_ > widestItem_) gen::SetTransientField(&widestItem_, widestLaidOut_, AsIObject());
  });
}

void TextListBox::KeepLayoutsOf(const ItemRange& range) {
  // The indices are gathered first because Evict erases from layouts_ through OnEvict, which would
  // invalidate the iterator of a loop over the map.
  std::vector<int64> out;
  for (const auto& [i, node] : layouts_)
    if (i < range.first || i >= range.end) out.push_back(i);
  for (const int64 i : out) {
    const auto it = layouts_.find(i);
    it->second->Evict();
    // A node that holds no value is in no list: it goes without eviction.
    if (const auto left = layouts_.find(i); left != layouts_.end()) layouts_.erase(left);
  }
}

// ---- drawing

void TextListBox::CairoDraw(cairo_t* cr, const Box2d& box) {
  const MTextListBoxFactory& look = Look();
  CairoDrawShadedFace(cr, box, look.ShadowEffect, EFaceLightingEffect::Flat, look.Colour, look.Bevel);
  // The items of the part being painted, and one more at each end for a
  // glyph that reaches beyond its band.
  double x0, y0, x1, y1;
  cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
  ItemRange range = GetItemsBetween(y0 - box.y, y1 - box.y);
  range.first = std::max<int64>(range.first - 1, 0);
  range.end = std::min(range.end + 1, NumItems());
  const coord_t p = Pitch();
  const ColourRGBA& c = look.TextForeColour;
  for (int64 i = range.first; i < range.end; ++i) {
    const TextLayout& layout = ItemLayout(i);
    cairo_set_source_rgba(cr, c.R, c.G, c.B, c.A);
    cairo_move_to(cr, box.x + look.Margins.Left, box.y + look.Margins.Top + static_cast<coord_t>(i) * p);
    pango_cairo_show_layout(cr, layout.layout);
  }
  KeepLayoutsOf(range);
}

void TextListBox::Draw() {
  // The texture goes down first. The highlight is blended over it, text included, so the selected
  // text shows only as far as the alpha of SelectBackColour lets it.
  FixedViewSizeMixin::Draw();
  const MTextListBoxFactory& look = Look();
  BeginUntexturedBlend();
  if (ShowsFocus()) {
    const ColourRGBA& c = look.TextForeColour;
    glColor4f(c.R, c.G, c.B, c.A);
    const Box2d r = GetCaretRect();
    glPushAttrib(GL_ENABLE_BIT);
    glLineStipple(1, 0xAAAA);
    glEnable(GL_LINE_STIPPLE);
    DrawRectOutline(r);
    glPopAttrib();
  }
  const ColourRGBA& s = look.SelectBackColour;
  glColor4f(s.R, s.G, s.B, s.A);
  const int64 selected = Model().GetItemSelected();
  if (selected >= 0 && selected < NumItems()) DrawQuad(GetItemRect(selected));
}

// ---- input

void TextListBox::MoveCaret(int64 i) {
  SetCaretPos(i);
  Model().OnItemSelected(i, false);
}

bool TextListBox::OnMouseEvent(MouseEvent& e) {
  const auto [lost, over] = TrackMouseCapture(*this, e);
  if (IsLeftPress(e) && over) {
    TakeTheKeyboardFocus();
    const int64 i = GetItemAtY(e.pos.y);
    if (i != -1) {
      SetCaretPos(i);
      if (e.isMouseInView) Model().OnItemSelected(i, false);
    }
    // Capture starts even when the press hit no item, so a drag begun in the margin still picks up
    // the items it crosses.
    SetIsMouseCaptured(true);
    e.CaptureMouse(AsView());
    return true;
  }
  if (e.type == EMouseEventType::MOVE && GetIsMouseCaptured()) {
    // Only y is looked up, so a drag past the left or right edge still moves the caret, while the
    // model hears of it only with the pointer in the view.
    const int64 i = GetItemAtY(e.pos.y);
    if (i == -1) return true;
    SetCaretPos(i);
    if (e.isMouseInView) Model().OnItemSelected(i, false);
    return true;
  }
  if (e.type == EMouseEventType::LBUTTON_UP && GetIsMouseCaptured()) {
    SetIsMouseCaptured(false);
    e.ReleaseMouse();
    const int64 i = GetItemAtY(e.pos.y);
    if (i != -1) {
      SetCaretPos(i);
      if (e.isMouseInView) Model().OnItemSelected(i, true);
    }
    return true;
  }
  if (lost) return true;
  if (!over || e.type == EMouseEventType::WHEEL) return false;
  return true;
}

bool TextListBox::OnKey(const WindowsKeyEvent& k) {
  if (!Window()) return false;
  if (GetHasKeyboardFocus() && k.keyEventType == EKeyEventType::StandardEvent && k.IsKeyDown()) {
    const int64 n = NumItems();
    const int64 c = GetCaretPos();
    switch (k.GetKeyCode()) {
      case kKeyReturn:
        if (c >= 0 && c < n) Model().OnItemSelected(c, true);
        return true;
      case kKeyEnd:
        if (n > 0) MoveCaret(n - 1);
        return true;
      case kKeyHome:
        if (n > 0) MoveCaret(0);
        return true;
      case kKeyUp:
        // A caret beyond a shrunken list comes back to its last item.
        if (c > 0 && n > 0) MoveCaret(std::min(c, n) - 1);
        return true;
      case kKeyDown:
        // A caret of -1 goes to item 0. In an empty list -1 < -1 fails, so the model is never
        // given an index it lacks.
        if (c < n - 1) MoveCaret(std::max<int64>(c + 1, 0));
        return true;
      case kKeyLeft:
      case kKeyRight:
      case kKeyPageUp:
      case kKeyPageDown: return true;
      default: break;
    }
  }
  return OnFocusEvent(k);
}

void TextListBox::OnDestroyView() {
  FixedViewSizeMixin::OnDestroyView();
  size_.Evict();
  // The default range is [0, 0), which holds no index, so every cached layout goes.
  KeepLayoutsOf({});
  lineHeight_.Evict();
  caretRect_.Evict();
  gen::EvictTransientField(&widestItem_);
}

// ---- the factory and the creation by name

ptr<IViewFactory> CreateTextListBoxFactory(const MTextListBoxFactory& m) {
  return MakeRegisteredFactory<TextListBoxFactoryObject>(m);
}

void SerialiseValue(Archive& ar, const TextListBoxFactory& v) { SerialiseFactoryLook(ar, v.Params); }
InputArchive DeserialiseValue(InputArchive in, TextListBoxFactory& v) { return DeserialiseFactoryLook(in, v.Params); }

ptr<IView> CreateTextListBox(ptr<ITextListBoxModel> vm) {
  return CreateViewUsingTheViewFactoryRegistry("TextListBox", &ITextListBoxModel::GetReflectedInterface(), vm);
}

}  // namespace orvo
