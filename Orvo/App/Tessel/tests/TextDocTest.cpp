// Text documents as activities: what a new and an old (row 0) document
// answer the text box, the text painted in the document's colour, edits
// recorded at the text's path as byte ranges, the font description and the
// other answers following the document, the view laying out the repaired
// text in the document's font, the activity's operations and its three
// settings grids under their labels.
#include <gtest/gtest.h>
#include <pango/pango-font.h>
#include <pango/pango-layout.h>

#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "Tessel/media/MediaActivities.h"
#include "Tessel/media/TextDoc.h"
#include "Tessel/media/TextSettingsGuiPolicy.h"
#include "TesselTesting.h"
#include "ovControls/tests/PropertyGridTesting.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MTextDoc.h"
#include "ovUtils/Exceptions.h"

namespace orvo::test {
namespace text_doc_test {

class TextDocTest : public TesselSite {
 protected:
  // A text document in the home room of user 1, in the working set, with
  // its Activity and the model of a view of it.
  void SetUp() override {
    TesselSite::SetUp();
    Arena* arena = InitArena(Id(1));
    ASSERT_NE(arena, nullptr);
    InTransaction([&] {
      room_ = arena->GetHomeRoom(Id(1));
      node_ = CreateTextActivity();
      AppendActivity(*VecOf(room_->GetRoomModel()->GetRootActivity().Deref()), cref<MActivity>(node_));
      doc_ = static_cast<MTextDoc*>(node_->GetActivity().Deref().Object);
      activity_ = Activity::Make(room_, node_, FindActivityModel(*node_));
      AddGcRoot(activity_->AsIObject());
      manager_ = static_cast<TextDoc*>(activity_->GetActivityMgr().Object);
      model_ = TextDocViewModel::Make(manager_);
      AddGcRoot(model_->AsIObject());
    });
  }

  std::string Text() {
    return Locked([&] { return Str(doc_->GetText()); });
  }

  Room* room_ = nullptr;
  MActivity* node_ = nullptr;
  MTextDoc* doc_ = nullptr;
  Activity* activity_ = nullptr;
  TextDoc* manager_ = nullptr;
  TextDocViewModel* model_ = nullptr;
};

// Everything the text box asks of the model, as text.
std::string Answers(TextDocViewModel& m) {
  const PangoFontDescription* font = m.GetFontDescription();
  const MMargins margins = m.GetTextMargins();
  const ColourRGBA caret = m.GetCaretColour(), blend = m.GetSelectBlendColour();
  std::string s = "font '" + std::string(pango_font_description_get_family(font) ? pango_font_description_get_family(font) : "") +
                  "' " + std::to_string(pango_font_description_get_size(font)) +
                  (pango_font_description_get_size_is_absolute(font) ? " abs" : " pt") + " style " +
                  std::to_string(pango_font_description_get_style(font)) + " weight " +
                  std::to_string(pango_font_description_get_weight(font)) + " stretch " +
                  std::to_string(pango_font_description_get_stretch(font));
  char margin[160];
  std::snprintf(margin, sizeof margin, "; margins %g %g %g %g; width %g; indent %g; spacing %g", margins.Left,
                margins.Top, margins.Right, margins.Bottom, m.GetSuggestedTextWidth(), m.GetParagraphIndent(),
                m.GetLineSpacing());
  s += margin;
  s += "; align " + std::to_string(static_cast<int>(m.GetAlignment())) + " justified " +
       std::to_string(m.IsJustified()) + " ellipsize " + std::to_string(static_cast<int>(m.GetEllipsize())) +
       " wrap " + std::to_string(static_cast<int>(m.GetTextWrapMode()));
  s += "; mutable " + std::to_string(m.IsMutable()) + " caret " + std::to_string(m.IsCaretEnabled()) + " password " +
       std::to_string(m.IsPassword()) + " single " + std::to_string(m.GetSingleParagraphMode()) + " autodir " +
       std::to_string(m.GetEnableAutoDirection());
  char colours[160];
  std::snprintf(colours, sizeof colours, "; caret (%g,%g,%g,%g) blink %d; blend (%g,%g,%g,%g)", caret.R, caret.G,
                caret.B, caret.A, m.GetCaretBlinkMilliSec(), blend.R, blend.G, blend.B, blend.A);
  s += colours;
  s += "; caps " + std::to_string(static_cast<int>(m.GetSizeCaps())) + " enter " + std::to_string(m.OnEnter());
  s += "; text '" + Str(m.AccessText()) + "'";
  return s;
}

const char kDefaults[] =
    "font '' 13312 abs style 0 weight 400 stretch 4; margins 3 3 3 3; width -1; indent 0; spacing 0; align 0 "
    "justified 0 ellipsize 0 wrap 0; mutable 1 caret 1 password 0 single 0 autodir 1; caret (0,0,0,1) blink 500; "
    "blend (0,0,1,0.3); caps ";

// A new document, and one stored by the first version (its row-0 form is
// the text alone), answer the defaults: the font of size 13 (13 x 1024
// Pango units), margins of 3, mutable with a caret; only their texts differ.
TEST_F(TextDocTest, NewAndRowZeroDocumentsAnswerTheDefaults) {
  const std::string caps = std::to_string(static_cast<int>(ESizeCaps::VariableWidthFixedHeight));
  EXPECT_EQ(Locked([&] { return Answers(*model_); }), kDefaults + caps + " enter 1; text ''");

  const std::string old = InTransaction([&] {
    auto* stored = NewModel<MTextDoc>();
    const octet row0[] = {0x00, 0x02, 'h', 'i'};
    EXPECT_TRUE(stored->Deserialise(InputArchive(row0, row0 + sizeof row0)).AtEnd());
    return Answers(*TextDocViewModel::Make(TextDoc::Make(nullptr, stored)));
  });
  EXPECT_EQ(old, kDefaults + caps + " enter 1; text 'hi'");
}

// The darkest and the reddest of the pixels the model paints "MM" with
// (the view's layout over the model's font) onto white.
struct Painted {
  int darkest = 255 * 3;
  bool onlyGrey = true;
  bool onlyRed = true;
};

Painted PaintText(TextDocViewModel& m) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 60, 30);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  TextLayout layout = TextLayout::Create();
  layout.SetFont(m.GetFontDescription());
  layout.SetText(xstring("MM"));
  m.CairoDraw(cr, layout, Point2d{3, 3}, Box2d{0, 0, 60, 30});
  cairo_surface_flush(surface);
  Painted p;
  const unsigned char* data = cairo_image_surface_get_data(surface);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 60; ++x) {
      const unsigned char* px = data + y * cairo_image_surface_get_stride(surface) + x * 4;
      const int b = px[0], g = px[1], r = px[2];
      if (r == 255 && g == 255 && b == 255) continue;
      p.darkest = std::min(p.darkest, r + g + b);
      p.onlyGrey = p.onlyGrey && r == g && g == b;
      p.onlyRed = p.onlyRed && r == 255 && g == b;
    }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return p;
}

// The text is painted in TextColour: black by default, red once the
// colour is red.
TEST_F(TextDocTest, TheTextIsPaintedInTheDocumentsColour) {
  const Painted black = Locked([&] { return PaintText(*model_); });
  EXPECT_EQ(black.darkest, 0);
  EXPECT_TRUE(black.onlyGrey);
  InTransaction([&] { doc_->SetTextColour(ColourHSLA{0, 1, 0.5f, 1}); });
  const Painted red = Locked([&] { return PaintText(*model_); });
  EXPECT_EQ(red.darkest, 255) << "full red, no green or blue";
  EXPECT_TRUE(red.onlyRed);
}

// The text box's edits are byte ranges of the UTF-8 text, each one recorded
// change of the document's Text (path {0}); a range outside the text is
// refused and changes nothing.
TEST_F(TextDocTest, EditsAreRecordedByteRangesOfTheText) {
  const Path text = Path::MakeIndex(0);
  const std::string e = "\xC3\xA9";  // "é": two bytes
  struct Edit {
    const char* what;
    std::function<void(TextDocViewModel&)> edit;
    std::string after;
    std::vector<HookCall> recorded;
  };
  const std::vector<Edit> edits = {
      {"insert at 0", [](TextDocViewModel& m) { m.InsertText(0, "ab", 2); }, "ab",
       {{"AfterVectorInsert", doc_, text, 0, 2}}},
      {"a two-byte character between", [&](TextDocViewModel& m) { m.InsertText(1, e.data(), 2); }, "a" + e + "b",
       {{"AfterVectorInsert", doc_, text, 1, 2}}},
      {"insert at the end", [](TextDocViewModel& m) { m.InsertText(4, "c", 1); }, "a" + e + "bc",
       {{"AfterVectorInsert", doc_, text, 4, 1}}},
      {"erase the character", [](TextDocViewModel& m) { m.DeleteText(1, 3); }, "abc",
       {{"BeforeVectorErase", doc_, text, 1, 2}}},
      {"an empty erase", [](TextDocViewModel& m) { m.DeleteText(2, 2); }, "abc", {}},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.what);
    spy_->calls.clear();
    InTransaction([&] { edit.edit(*model_); });
    EXPECT_EQ(Text(), edit.after);
    EXPECT_EQ(spy_->calls, edit.recorded);
  }

  const struct {
    const char* what;
    std::function<void(TextDocViewModel&)> edit;
  } refused[] = {
      {"insert before the start", [](TextDocViewModel& m) { m.InsertText(-1, "x", 1); }},
      {"insert past the end", [](TextDocViewModel& m) { m.InsertText(4, "x", 1); }},
      {"insert at an offset beyond 32 bits", [](TextDocViewModel& m) { m.InsertText(int64{1} << 32, "x", 1); }},
      {"a negative count", [](TextDocViewModel& m) { m.InsertText(0, "x", -1); }},
      {"erase past the end", [](TextDocViewModel& m) { m.DeleteText(2, 4); }},
      {"erase backwards", [](TextDocViewModel& m) { m.DeleteText(2, 1); }},
      {"erase before the start", [](TextDocViewModel& m) { m.DeleteText(-1, 1); }},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    spy_->calls.clear();
    InTransaction([&] { EXPECT_THROW(r.edit(*model_), ProgrammingErrorException); });
    EXPECT_EQ(Text(), "abc");
    EXPECT_TRUE(spy_->calls.empty());
  }
}

// Every answer follows the document through the dependency graph: a node
// that read the text, the margins or the font description is stale after
// the field changes, whoever changed it; the description is made again from
// the new font, its size Size x 1024 truncated.
TEST_F(TextDocTest, TheAnswersFollowTheDocument) {
  InTransaction([&] {
    CachedNode<std::string> text(xstring("text"), {}, [&] { return Str(model_->AccessText()); });
    CachedNode<coord_t> left(xstring("left margin"), {}, [&] { return model_->GetTextMargins().Left; });
    CachedNode<int> size(xstring("font size"), {}, [&] { return pango_font_description_get_size(model_->GetFontDescription()); });
    CachedNode<bool> caret(xstring("caret"), {}, [&] { return model_->IsCaretEnabled(); });
    EXPECT_EQ(text.Get(), "");
    EXPECT_EQ(left.Get(), 3);
    EXPECT_EQ(size.Get(), 13 * 1024);
    EXPECT_TRUE(caret.Get());

    doc_->InsertIntoText(0, "hi", 2);
    EXPECT_TRUE(text.IsStale());
    EXPECT_FALSE(size.IsStale());
    EXPECT_EQ(text.Get(), "hi");
    MMargins margins{7, 3, 3, 3};
    doc_->SetLayout_TextMargins(margins);
    EXPECT_EQ(left.Get(), 7);
    doc_->SetIsCaretEnabled(false);
    EXPECT_FALSE(caret.Get());

    const struct {
      coord_t points;
      int units;
    } sizes[] = {{15.7, 16076}, {9.99, 10229}, {13.0, 13312}, {200.5, 205312}};
    for (const auto& s : sizes) {
      doc_->SetFont_Size(s.points);
      EXPECT_TRUE(size.IsStale()) << s.points;
      EXPECT_EQ(size.Get(), s.units) << s.points;
    }
    MFont font = doc_->GetModel().Font;
    font.Family = xstring("Serif");
    font.Weight = EFontWeight::Bold;
    font.Style = EFontStyle::Italic;
    doc_->SetFont(font);
    EXPECT_TRUE(size.IsStale());
    const PangoFontDescription* d = model_->GetFontDescription();
    EXPECT_STREQ(pango_font_description_get_family(d), "Serif");
    EXPECT_EQ(pango_font_description_get_weight(d), PANGO_WEIGHT_BOLD);
    EXPECT_EQ(pango_font_description_get_style(d), PANGO_STYLE_ITALIC);
    for (auto* node : std::initializer_list<DGDepNode*>{&text, &left, &size, &caret}) node->Evict();
  });
}

// The view lays the text out as Pango gets it, each byte of an ill-formed
// sequence (a peer's bytes) shown as '?' so that offsets stay the text's,
// in the document's font; a new font size lays it out again.
TEST_F(TextDocTest, TheViewLaysOutTheRepairedTextInTheDocumentsFont) {
  ViewHost host;
  const ptr<IView> view = InTransaction([&] {
    const xchar bytes[] = {'a', static_cast<xchar>(0xFF), static_cast<xchar>(0xC3), static_cast<xchar>(0xA9)};
    doc_->InsertIntoText(0, bytes, 4);
    return activity_->GetModel().CreateView(*activity_);
  });
  ASSERT_TRUE(view);
  host.Show(view, Box2d{0, 0, 200, 40});
  host.Paint();
  auto* box = static_cast<TextBox*>(view.Object);
  const auto laidOut = [&] {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    const TextLayout& layout = box->GetTextLayout();
    return std::pair<std::string, int>(pango_layout_get_text(layout.layout),
                                       pango_font_description_get_size(pango_layout_get_font_description(layout.layout)));
  };
  EXPECT_EQ(laidOut(), (std::pair<std::string, int>("a?\xC3\xA9", 13 * 1024)));
  InTransaction([&] { doc_->SetFont_Size(20); });
  EXPECT_EQ(laidOut(), (std::pair<std::string, int>("a?\xC3\xA9", 20 * 1024)));
}

// MTextDoc as an activity: no children, the chat overlay, no actions menu;
// a TextDoc of the room and the document as its manager; a text box over a
// model of that manager as its view; two stabs, "Font" and "Layout".
TEST_F(TextDocTest, TheActivity) {
  ViewHost host;
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  const ptr<IActivity> a = activity_->GetModel();
  ASSERT_TRUE(a);
  EXPECT_FALSE(a.HasChildActivities());
  xvector<Activity*> children;
  a.GetChildActivities(*activity_, children);
  EXPECT_EQ(children.Count(), 0);
  EXPECT_TRUE(a.EnableChatOverlay(*activity_));
  EXPECT_FALSE(a.CreateActionsMenu(*activity_));

  ASSERT_NE(manager_, nullptr);
  EXPECT_EQ(manager_->GetRoom(), room_);
  EXPECT_EQ(manager_->GetDoc(), doc_);
  auto* made = static_cast<TextDoc*>(a.CreateActivityMgr(*activity_).Object);
  EXPECT_NE(made, manager_) << "a new manager each time";
  EXPECT_EQ(made->GetDoc(), doc_);

  const ptr<IView> view = a.CreateView(*activity_);
  ASSERT_TRUE(view);
  auto* vm = ModelOfClass<TextDocViewModel>(view.GetViewModel());
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(vm->GetTextDoc(), manager_);
  EXPECT_EQ(vm->GetView().Object, view.Object);

  EXPECT_EQ(a.GetNumStabs(*activity_), 2);
  std::vector<std::string> names;
  for (int64 i = -1; i <= 2; ++i) names.push_back(Str(a.GetStabName(*activity_, i)));
  EXPECT_EQ(names, (std::vector<std::string>{"", "Font", "Layout", ""}));
  EXPECT_FALSE(a.CreateStabView(*activity_, 2));
  EXPECT_FALSE(a.CreateStabView(*activity_, -2));
}

// The three grids: the document's own rows, its Font's (path {1}) and its
// Layout's (path {2}), each labelled by the text policy; an edit in a grid
// is the document's recorded write at the field's path, and the view's font
// follows it.
TEST_F(TextDocTest, TheStabsAreTheGridsOfTheDocumentAndItsFontAndLayout) {
  ViewHost host;
  struct Grid {
    ReflectedClassInstanceGridLayoutModel* model = nullptr;
    std::vector<std::string> labels;
  };
  auto grid = [&](int64 i) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    Grid g;
    const ptr<IView> view = activity_->GetModel().CreateStabView(*activity_, i);
    g.model = view ? ModelOfClass<ReflectedClassInstanceGridLayoutModel>(view.GetViewModel()) : nullptr;
    if (g.model == nullptr) return g;
    for (int64 r = 0; r < g.model->GetNumRows(); ++r) g.labels.push_back(Str(g.model->GetRowLabel(r)));
    return g;
  };
  using Labels = std::vector<std::string>;
  const Grid settings = grid(-1), font = grid(0), layout = grid(1);
  ASSERT_TRUE(settings.model && font.model && layout.model);
  EXPECT_EQ(settings.labels, (Labels{"Mutable", "Caret enabled", "Text colour"}));
  EXPECT_EQ(font.labels, (Labels{"Family", "Size", "Style", "Variant", "Weight", "Stretch"}));
  EXPECT_EQ(layout.labels, (Labels{"Text alignment", "Justified", "Paragraph indent", "Line spacing", "Ellipsize",
                                   "Text wrap", "Width (or -1 if\nnot specified)", "Margins"}));

  CSpaceLock lock(ECSpaceLockMode::Transaction);
  EXPECT_EQ(DescribeEditor(settings.model->CreateView(0, 1)), "check box");
  EXPECT_EQ(DescribeEditor(font.model->CreateView(1, 1)).substr(0, 4), "hbox") << "the size's box and slider";

  // Italic picked in the Font grid's Style row.
  auto* style = ModelOfClass<DropDownListOnEnumFieldOfModel>(font.model->CreateView(2, 1).GetViewModel());
  ASSERT_NE(style, nullptr);
  std::vector<std::string> styles;
  for (int64 i = 0; i < style->GetNumOptions(); ++i) styles.push_back(Str(style->GetOption(i)));
  ASSERT_EQ(styles, (Labels{"Normal", "Oblique", "Italic"}));
  EXPECT_EQ(style->GetSelectedOptionIndex(), 0);
  spy_->calls.clear();
  style->OnOptionSelected(2);
  EXPECT_EQ(doc_->GetModel().Font.Style, EFontStyle::Italic);
  EXPECT_EQ(spy_->Of("BeforeAssign"), (std::vector<HookCall>{{"BeforeAssign", doc_, Path::MakeIndices({1, 2})}}));
  EXPECT_EQ(pango_font_description_get_style(model_->GetFontDescription()), PANGO_STYLE_ITALIC);

  // Justified ticked in the Layout grid.
  auto* justified = ModelOfClass<CheckBoxOnBoolFieldOfModel>(layout.model->CreateView(1, 1).GetViewModel());
  ASSERT_NE(justified, nullptr);
  spy_->calls.clear();
  justified->OnStateChanged(true);
  EXPECT_TRUE(doc_->GetModel().Layout.IsJustified);
  EXPECT_EQ(spy_->Of("BeforeAssign"), (std::vector<HookCall>{{"BeforeAssign", doc_, Path::MakeIndices({2, 1})}}));
  EXPECT_TRUE(model_->IsJustified());
}

}  // namespace text_doc_test
}  // namespace orvo::test
