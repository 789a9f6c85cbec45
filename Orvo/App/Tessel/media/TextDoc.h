// The text document activity: one shared text (an MTextDoc) shown and
// edited in a text box, laid out with the document's font, colour and
// paragraph layout. The text lives only in the document: every keystroke is
// a recorded insertion into or erase from its Text field, at byte offsets of
// the UTF-8 text, merged with the other sites' edits by the replication
// engine; every answer the view gets is read through the read barrier, so
// the view follows remote changes.
#pragma once

#include "ovControls/ViewMixins.h"
#include "ovControls/gen/ITextBoxModel.h"
#include "ovControls/text/TextBox.h"
#include "ovObject/ModelMixin.h"
#include "ovTessel/gen/MTextDoc.h"
#include "ovView/TextLayout.h"

namespace orvo {

class Room;

// The activity manager of a text document: the document and its activity's
// room (null outside a room).
class TextDoc final : public IObjectBaseMixin<TextDoc> {
 public:
  TextDoc(Room* room, MTextDoc* doc) : room_(room), doc_(doc) {}
  // A new manager registered with the thread's object space.
  static TextDoc* Make(Room* room, MTextDoc* doc);

  Room* GetRoom() const { return room_; }
  MTextDoc* GetDoc() const { return doc_; }
  void VisitObjects(IObjectVisitor& visitor);

 private:
  Room* room_;
  MTextDoc* doc_;
};

// The text box model of a document's view.
//
// GetFontDescription is the node "TextDocViewModel::GetFontDescription()":
// the document's Font (family, Size x 1024 truncated to Pango units, style,
// variant, weight, stretch) copied into the model's one description, again
// whenever a field of the font changes (its readers, the text box's layout
// among them, are then stale and lay the text out again). OnDestroyViewModel
// evicts it; the description lives as long as the model.
class TextDocViewModel final
    : public TextBoxModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<TextDocViewModel>>> {
 public:
  explicit TextDocViewModel(TextDoc* doc) : doc_(doc) {}
  ~TextDocViewModel() override { fontDescription_.Evict(); }
  TextDocViewModel(const TextDocViewModel&) = delete;
  TextDocViewModel& operator=(const TextDocViewModel&) = delete;

  // A new model registered with the thread's object space.
  static TextDocViewModel* Make(TextDoc* doc);

  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TextDocViewModel, IViewModel, ITextBoxModel>(this, i);
  }
  ptr<ITextBoxModel> AsModel() { return gen::InterfaceOf<ITextBoxModel>(this); }
  void VisitObjects(IObjectVisitor& visitor);

  TextDoc* GetTextDoc() const { return doc_; }
  const ptr<IView>& GetView() const { return view_; }

  // IViewModel
  void OnDestroyViewModel() { fontDescription_.Evict(); }

  // ITextBoxModel
  void SetView(ptr<IView> textBox) { view_ = textBox; }
  PangoFontDescription* GetFontDescription() { return fontDescription_.Get(); }
  bool IsPassword() { return false; }
  bool GetSingleParagraphMode() { return false; }
  ETextAlignment GetAlignment() { return Doc().GetLayout_Alignment(); }
  bool IsJustified() { return Doc().GetLayout_IsJustified(); }
  coord_t GetParagraphIndent() { return Doc().GetLayout_ParagraphIndent(); }
  coord_t GetLineSpacing() { return Doc().GetLayout_LineSpacing(); }
  EEllipsize GetEllipsize() { return Doc().GetLayout_Ellipsize(); }
  ETextWrapMode GetTextWrapMode() { return Doc().GetLayout_TextWrapMode(); }
  bool GetEnableAutoDirection() { return true; }
  ColourRGBA GetSelectBlendColour() { return ColourRGBA{0, 0, 1, 0.3f}; }
  // The layout shown at the origin in the document's TextColour.
  void CairoDraw(cairo_t* cr, const TextLayout& layout, const Point2d& origin, const Box2d& rect);
  ColourRGBA GetCaretColour() { return ColourRGBA{0, 0, 0, 1}; }
  int32 GetCaretBlinkMilliSec() { return 500; }
  MMargins GetTextMargins() { return Doc().GetLayout_TextMargins(); }
  bool IsCaretEnabled() { return Doc().GetIsCaretEnabled(); }
  bool IsMutable() { return Doc().GetIsMutable(); }
  coord_t GetSuggestedTextWidth() { return Doc().GetLayout_SuggestedTextWidth(); }
  ESizeCaps GetSizeCaps() { return ESizeCaps::VariableWidthFixedHeight; }
  bool OnEnter() { return true; }
  bool OnKey(const TextBoxEventInfo&, const WindowsKeyEvent&) { return false; }
  bool OnMouseEvent(const TextBoxEventInfo&, MouseEvent&) { return false; }
  const xstring& AccessText() { return Doc().GetText(); }
  // A recorded insertion of n bytes at byte offset i of Text (path {0}).
  // An offset outside the text or a negative count raises
  // ProgrammingErrorException and changes nothing.
  void InsertText(int64 i, const xchar* s, int64 n);
  // A recorded erase of the bytes [i1, i2) of Text (path {0}); a range
  // outside the text raises ProgrammingErrorException and changes nothing.
  void DeleteText(int64 i1, int64 i2);

 private:
  static TextDocViewModel& Of(void* m) { return *static_cast<TextDocViewModel*>(m); }
  MTextDoc& Doc() const { return *doc_->GetDoc(); }
  PangoFontDescription* ComputeFontDescription();

  TextDoc* doc_;
  ptr<IView> view_;
  PangoFontDescriptionHolder description_;
  gen::DGCachedMember<PangoFontDescription*> fontDescription_{
      {this, [](void* m) { return Of(m).AsIObject(); }},
      "TextDocViewModel::GetFontDescription()",
      [](void* m) { return Of(m).ComputeFontDescription(); }};
};

// Registers MTextDoc's activity adapter; false when it has one.
bool RegisterTextDocAdapter();

}  // namespace orvo
