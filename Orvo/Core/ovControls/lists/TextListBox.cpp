#include "ovControls/lists/TextListBox.h"

#include <GL/gl.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <string>

#include "ovControls/MouseCapture.h"
#include "ovView/CairoDrawing.h"
#include "ovView/GLDrawing.h"

namespace orvo {

// One item's layout in the factory's font, its text the model's item and
// its lines aligned by the look's HorizJust against the widest one (no
// width is set). An evicted node leaves the list's cache and is destroyed;
// the next use of its index makes a new one.
class TextListBox::ItemLayoutNode final : public DGDepNode {
 public:
  ItemLayoutNode(TextListBox& list, int64 index) : list_(list), index_(index) {}

  bool Recalculate() override {
    layout.SetFont(list_.GetFactory().font_description());
    layout.SetText(list_.Model().GetItem(index_));
    const EHorizJustification hj = list_.Look().HorizJust;
    pango_layout_set_justify(layout.layout, hj == EHorizJustification::Stretch);
    if (hj != EHorizJustification::Stretch)
      pango_layout_set_alignment(layout.layout, hj == EHorizJustification::Centre  ? PANGO_ALIGN_CENTER
                                                : hj == EHorizJustification::Right ? PANGO_ALIGN_RIGHT
                                                                                   : PANGO_ALIGN_LEFT);
    return true;
  }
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

coord_t TextListBox::ItemHeight(int64 i) { return ItemLayout(i).GetPixelExtents().h; }

int64 TextListBox::GetItemAtY(coord_t y) {
  const MTextListBoxFactory& look = Look();
  const int64 n = NumItems();
  coord_t top = look.Margins.Top;
  for (int64 i = 0; i < n; ++i) {
    const coord_t end = top + ItemHeight(i) + look.LineSpacing;
    if (top <= y && y < end) return i;
    top = end;
  }
  return -1;
}

Box2d TextListBox::GetItemRect(int64 i) {
  const MTextListBoxFactory& look = Look();
  coord_t top = look.Margins.Top;
  for (int64 k = 0; k < i; ++k) top += ItemHeight(k) + look.LineSpacing;
  const coord_t left = look.Margins.Left - look.SelectedItemAddMargins.Left;
  const coord_t right = GetAmbientViewWidth() - look.Margins.Right + look.SelectedItemAddMargins.Right;
  const coord_t y = top - look.SelectedItemAddMargins.Top;
  const coord_t bottom = top + ItemHeight(i) + look.SelectedItemAddMargins.Bottom;
  return Box2d{left, y, right - left, bottom - y};
}

Point2d TextListBox::ComputeSize() {
  const MTextListBoxFactory& look = Look();
  const int64 n = NumItems();
  coord_t widest = 0, heights = 0;
  for (int64 i = 0; i < n; ++i) {
    const Box2i e = ItemLayout(i).GetPixelExtents();
    widest = std::max<coord_t>(widest, e.w);
    heights += e.h;
  }
  return Point2d{look.Margins.Left + widest + look.Margins.Right,
                 look.Margins.Top + look.Margins.Bottom + heights + static_cast<coord_t>(n - 1) * look.LineSpacing};
}

Box2d TextListBox::ComputeCaretRect() {
  const int64 c = GetCaretPos();
  if (c < 0 || c >= NumItems()) return Box2d{0, 0, 0, 0};
  return GetItemRect(c);
}

// ---- drawing

void TextListBox::CairoDraw(cairo_t* cr, const Box2d& box) {
  const MTextListBoxFactory& look = Look();
  CairoDrawShadedFace(cr, box, look.ShadowEffect, EFaceLightingEffect::Flat, look.Colour, look.Bevel);
  const int64 n = NumItems();
  coord_t y = box.y + look.Margins.Top;
  const ColourRGBA& c = look.TextForeColour;
  for (int64 i = 0; i < n; ++i) {
    const TextLayout& layout = ItemLayout(i);
    cairo_set_source_rgba(cr, c.R, c.G, c.B, c.A);
    cairo_move_to(cr, box.x + look.Margins.Left, y);
    pango_cairo_show_layout(cr, layout.layout);
    y += layout.GetPixelExtents().h + look.LineSpacing;
  }
}

void TextListBox::Draw() {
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
  if (e.type == EMouseEventType::LBUTTON_DOWN && over) {
    TakeTheKeyboardFocus();
    const int64 i = GetItemAtY(e.pos.y);
    if (i != -1) {
      SetCaretPos(i);
      if (e.isMouseInView) Model().OnItemSelected(i, false);
    }
    SetIsMouseCaptured(true);
    e.CaptureMouse(AsView());
    return true;
  }
  if (e.type == EMouseEventType::MOVE && GetIsMouseCaptured()) {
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
  while (!layouts_.empty()) {
    const auto first = layouts_.begin();
    const int64 index = first->first;
    first->second->Evict();
    // A node that holds no value is in no list: it goes without eviction.
    if (const auto left = layouts_.find(index); left != layouts_.end()) layouts_.erase(left);
  }
  caretRect_.Evict();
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
