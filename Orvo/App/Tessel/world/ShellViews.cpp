/*
 * Builds the shell's buttons, boxes, backdrops and pictures on top of the general controls. The
 * creating functions for buttons and boxes follow one path: make a model, register it with the
 * object space, and hand its interface to the control that shows it. A menu button caches a text
 * layout for each button state and a size derived from the pressed layout; drawing reads the same
 * layouts. ButtonLabelOf goes the opposite way, from a view back through the control's model to
 * the application's model and its text.
 */
#include "Tessel/world/ShellViews.h"

#include <string>

#include "Tessel/world/Environment.h"
#include "ovControls/buttons/PressButton.h"
#include "ovControls/buttons/PureTextButton.h"
#include "ovControls/containers/ContainerViews.h"
#include "ovControls/containers/GridMargins.h"
#include "ovControls/gen/CreateCairoButton.h"
#include "ovControls/gen/CreateSimpleLinearGradientArrayBackdrop.h"
#include "ovControls/gen/CreateTableCtrl.h"
#include "ovObject/ObjectSpace.h"
#include "ovUtils/Exceptions.h"
#include "ovView/Justify.h"

namespace orvo {

// ---- menu buttons

namespace {

// Added to the suggested size and taken off again in Draw, so the face keeps its full room inside
// the box.
constexpr coord_t kMenuButtonInset = 6;

}  // namespace

MenuButtonModel::MenuButtonModel(const xstring& text, std::function<void()> action)
    : text_(text), action_(std::move(action)) {
  // Refusing an empty function here lets OnButtonEvent call the action without a check.
  if (!action_) throw ProgrammingErrorException("MenuButtonModel : no action");
}

MenuButtonModel::~MenuButtonModel() { OnDestroyViewModel(); }

MFont MenuButtonModel::FontOf(ButtonState bs) {
  MFont font;
  font.Family = xstring("Tahoma");
  // The || binds tighter than the ?:, so either bit alone is enough for the larger size.
  font.Size = HasButtonBit(bs, EButtonState::Depressed) || HasButtonBit(bs, EButtonState::MouseOver) ? 17 : 15;
  font.Style = EFontStyle::Normal;
  font.Variant = EFontVariant::Normal;
  font.Weight = EFontWeight::Normal;
  font.Stretch = EFontStretch::Normal;
  return font;
}

// The key is the whole state, so two states with the same font still have a node each. The node is
// made on first request, and Get computes the layout when none is cached. Its owner is this model,
// which the node keeps alive for the collector while cached; that matters because the computation
// captures this.
const TextLayout& MenuButtonModel::GetTextLayout(ButtonState bs) {
  std::unique_ptr<CachedNode<TextLayout>>& slot = layouts_[bs];
  if (!slot) {
    const std::string name = "MenuButtonModel::GetTextLayout(" + std::to_string(bs) + ")";
    slot = std::make_unique<CachedNode<TextLayout>>(xstring(name.c_str()), AsIObject(), [this, bs] {
      const MFont font = FontOf(bs);
      return TextLayout::Create(font, text_.Data(), text_.Length());
    });
  }
  return slot->Get();
}

// Measures the pressed state because it has the larger font, so the suggested size needn't change
// when the label grows. The 40 and 16 are twice the 20 and 8 of the margins in Draw. A text of 100
// by 20 suggests 146 by 42; Draw then takes 6 off each for a face of 140 by 36, which leaves 100
// by 20 inside the margins.
Point2d MenuButtonModel::ComputeSize() {
  const Box2i e = GetTextLayout(ButtonBit(EButtonState::Depressed)).GetPixelExtents();
  return Point2d{e.w + 40.0 + kMenuButtonInset, e.h + 16.0 + kMenuButtonInset};
}

void MenuButtonModel::Draw(cairo_t* cr, const Box2d& box, ButtonState bs) {
  // Pressed is tested first, so a button both pressed and hovered gets the full 1.0.
  const float32 alpha = HasButtonBit(bs, EButtonState::Depressed)   ? 1.0f
                        : HasButtonBit(bs, EButtonState::MouseOver) ? 0.9f
                                                                    : 0.8f;
  const Box2d face{box.x, box.y, box.w - kMenuButtonInset, box.h - kMenuButtonInset};
  DrawGlossyCairoButton(cr, GetTextLayout(bs), EHorizJustification::Centre, EVertJustification::Centre, face,
                        box.h / 4, ColourRGBA{0, 0, 0.6f, 1}, Point2d{2.0, 2.0}, 2.0, ColourRGBA{1, 1, 1, alpha},
                        MMargins{20, 8, 20, 8}, Point2d{2.0, 2.0});
}

void MenuButtonModel::OnButtonEvent(EButtonEvent e) {
  if (e == EButtonEvent::EndPressed) action_();
}

void MenuButtonModel::OnDestroyViewModel() {
  size_.Evict();
  // The nodes stay in layouts_, which owns them, so LayoutCount doesn't change and a later
  // GetTextLayout computes the value again.
  for (auto& [bs, node] : layouts_) node->Evict();
}

xstring ButtonLabelOf(ptr<IView> view) {
  const ptr<IViewModel> shown = view.GetViewModel();
  if (!shown) return xstring();
  // The button controls show their application models through models of
  // their own.
  const ptr<IObject> button = shown.Query<IObject>();
  ptr<IViewModel> model;
  // The interface table's address tells which class is behind the pointer, and the cast is valid
  // only after that comparison. For other controls model stays null and the label is empty.
  if (button.Table == &CairoButtonModel::kIObjectTable) model = static_cast<CairoButtonModel*>(button.Object)->GetViewModel();
  if (button.Table == &PureTextButtonModel::kIObjectTable)
    model = static_cast<PureTextButtonModel*>(button.Object)->GetViewModel();
  if (!model) return xstring();
  const ptr<IObject> object = model.Query<IObject>();
  // A menu button's QueryInterface doesn't offer IPureTextButtonModel, so it is recognised by its
  // table before the general query is tried.
  if (object.Table == &MenuButtonModel::kIObjectTable) return static_cast<MenuButtonModel*>(object.Object)->GetText();
  if (const ptr<IPureTextButtonModel> text = model.Query<IPureTextButtonModel>()) return text.GetLabel();
  return xstring();
}

ptr<IView> CreateMenuButton(const xstring& text, std::function<void()> action) {
  auto* model = new MenuButtonModel(text, std::move(action));
  RegisterGcObject(model->AsIObject());
  return CreateCairoButton(model->AsModel());
}

// ---- the vertical box

void VBoxViewModel2::VisitChildViews(IViewVisitor& visitor) {
  // The box has a single column, so column 0 of each row covers all children. A row without a view
  // is skipped.
  for (ssize_t row = 0; row < Count(); ++row)
    if (const ptr<IView> v = GetCellView(row, 0)) visitor.Visit(v);
}

MJustify VBoxViewModel2::GetJustification(int64, int64) {
  return JustifyAs(EHorizJustification::Stretch, EVertJustification::Stretch);
}

void VBoxViewModel2::DrawBelow(const GridMargins& gm, const DragGridLines& dgl, const Box2d&) {
  DrawDarkRedGridMarginsRaised(gm, dgl);
}

ptr<IView> CreateVBoxView(const std::vector<ptr<IView>>& views) {
  auto* model = new VBoxViewModel2(views);
  RegisterGcObject(model->AsIObject());
  return CreateTableCtrl(model->AsModel());
}

// ---- the framed backdrop

MTabColours ApplicationTabColours() {
  MTabColours c;
  c.Disabled = ColourRGBA{0.8f, 0.8f, 0.8f, 0.3f};
  c.Normal = ColourRGBA{0.8f, 0.8f, 0.8f, 1};
  c.MouseOver = ColourRGBA{0.7f, 0.8f, 0.9f, 1};
  c.Selected = ColourRGBA{0.9f, 0.9f, 0.9f, 1};
  return c;
}

// A grid of three by three stops, with the colours listed row by row from the top. Alpha rises
// from 0 to the colour's own within the first 0.5% of the width and falls back to 0 over the last
// 0.5% of the height. The transparent stops keep the same red, green and blue, so the edges fade
// without a change of hue.
MLinearGradientArray FramedBackdropGradient(const ColourRGBA& c) {
  MLinearGradientArray lga;
  for (coord_t x : {0.0, 0.005, 1.0}) lga.XPositions.PushBack(x);
  for (coord_t y : {0.0, 0.995, 1.0}) lga.YPositions.PushBack(y);
  const auto with = [&](float32 a) { return ColourRGBA{c.R, c.G, c.B, a}; };
  for (const ColourRGBA& colour : {with(0), with(c.A), with(1),   //
                                   with(0), with(c.A), with(c.A),  //
                                   with(0), with(0), with(0)})
    lga.Colours.PushBack(colour);
  return lga;
}

ptr<IView> CreateFramedBackdrop(const ColourRGBA& colour, ptr<IView> view) {
  return CreateSimpleLinearGradientArrayBackdrop(view, FramedBackdropGradient(colour));
}

// ---- the button pictures

namespace {

// The file name must begin with '/', since it is appended to the installation folder as it stands.
// The image isn't kept here; each call asks the reader again.
MagickImage LoadInstalledImage(const char* file) {
  MagickImage image;
  ReadImageFromFile(image, GetInstallFolder() + xstring(file));
  return image;
}

}  // namespace

MagickImage LoadBackButtonImage() { return LoadInstalledImage("/bin/back_button.png"); }
MagickImage LoadExitButtonImage() { return LoadInstalledImage("/bin/exit_button.png"); }
MagickImage LoadSettingsButtonImage() { return LoadInstalledImage("/bin/settings_button.png"); }

}  // namespace orvo
