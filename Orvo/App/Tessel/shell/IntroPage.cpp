/*
 * Builds the intro page as a board whose five children are made on demand and placed by a pure
 * layout function of the page size, the child's suggested size and two picture sizes. Those
 * picture sizes are recorded while the exit button and the backdrop are made, so a child has to
 * exist before its placing is computed. The menus are models too, and they hand out label buttons
 * whose actions drive the browser or the main frame. Models are registered with the object space
 * before a control is created over them.
 */
#include "Tessel/shell/IntroPage.h"

#include <wx/app.h>

#include <cmath>

#include "Tessel/shell/AppContext.h"
#include "Tessel/world/Arena.h"
#include "Tessel/shell/Browser.h"
#include "Tessel/shell/BrowserHandler.h"
#include "Tessel/world/Environment.h"
#include "Tessel/shell/MainFrame.h"
#include "ovControls/buttons/PressButton.h"
#include "ovControls/containers/MenuTable.h"
#include "ovControls/gen/CreateBoardCtrl.h"
#include "ovControls/gen/CreateMenuCtrl.h"
#include "ovControls/gen/CreatePureTextButton.h"
#include "ovControls/gen/CreateSimpleStaticTextCtrl2.h"
#include "ovControls/gen/CreateStaticImageView.h"
#include "ovControls/images/ImageCtrl.h"
#include "ovObject/ObjectSpace.h"

namespace orvo {
namespace {

// These values are the board's child indices. The names below, the makers in the IntroViewModel
// constructor and the cases of IntroChildTransform follow the same order, so a change here has to
// be made in all of them.
enum EIntroChild : int64 { kExitButton = 0, kIntroMenu = 1, kFullScreenMenu = 2, kVersion = 3, kBackdrop = 4 };

constexpr const char* kChildNames[] = {"IntroViewModel::GetExitButton()", "IntroViewModel::GetIntroMenu()",
                                       "IntroViewModel::GetIntroMenu2()", "IntroViewModel::GetVersionView()",
                                       "IntroViewModel::GetBackdropView()"};

MFont BauhausFont(coord_t size) {
  MFont font;
  font.Family = xstring("Bauhaus 93");
  font.Size = size;
  return font;
}

Point2d PixelSize(const MagickImage& image) { return Point2d{coord_t(image.Width()), coord_t(image.Height())}; }

MagickImage LoadIntroBackdrop() {
  MagickImage image;
  ReadImageFromFile(image, GetInstallFolder() + xstring("/bin/intro_backdrop.jpg"));
  return image;
}

}  // namespace

// ---- label buttons

ColourRGBA LabelButtonModel::TextColourOf(ButtonState bs) {
  // The pressed state is tested first because a pressed button usually has the pointer over it as
  // well, and the pressed colour has to win.
  if (HasButtonBit(bs, EButtonState::Depressed)) return ColourRGBA{1, 1, 0.1f, 1};
  if (HasButtonBit(bs, EButtonState::MouseOver)) return ColourRGBA{0.7f, 0.7f, 0, 0.8f};
  return ColourRGBA{1, 1, 0, 0.15f};
}

ptr<IView> CreateLabelButton(const MFont& font, const xstring& label, std::function<void()> action) {
  auto* model = new LabelButtonModel(font, label, std::move(action));
  RegisterGcObject(model->AsIObject());
  return CreatePureTextButton(model->AsModel());
}

MFont IntroMenuFont() { return BauhausFont(90); }
MFont FullScreenButtonFont() { return BauhausFont(20); }

// ---- the layout

MHomogTrans2d IntroChildTransform(int64 i, coord_t W, coord_t H, const Point2d& child, const Point2d& backdrop,
                                  const Point2d& exit) {
  MHomogTrans2d t;
  t.Rotation = 0;
  t.Scale = MPoint2d{1, 1};
  switch (i) {
    case kExitButton: {
      // Scales the picture to 0.05 squared, or 0.25%, of the page's area and keeps its
      // proportions. On an 800 x 600 page a 40 x 30 picture gets 0.05 * sqrt(480000 / 1200) = 1,
      // and its origin lies at (744, 534).
      const coord_t s = 0.05 * std::sqrt(W * H / (exit.x * exit.y));
      t.Translation = MPoint2d{0.93 * W, 0.89 * H};
      t.Scale = MPoint2d{s, s};
      break;
    }
    case kIntroMenu:
      // Centred across the page, with the menu's middle at 65% of the height: 200 high on a page
      // of 600, it starts at 390 - 100 = 290.
      t.Translation = MPoint2d{(W - child.x) / 2, 0.65 * H - child.y / 2};
      break;
    case kFullScreenMenu:
      t.Translation = MPoint2d{W - child.x, 0};
      break;
    case kVersion:
      t.Translation = MPoint2d{0, H - child.y};
      break;
    case kBackdrop:
      t.Translation = MPoint2d{0, 0};
      // Each axis has its own factor, so the picture fills the page exactly and is distorted when
      // the proportions differ.
      t.Scale = MPoint2d{W / backdrop.x, H / backdrop.y};
      break;
    default:
      break;
  }
  return t;
}

// ---- the page

IViewContext* IntroChildContextOf(IntroViewModel& page, ssize_t i) { return new BoardChildContext(page.GetBoard(), i); }

IntroViewModel::IntroViewModel(AppContext* context)
    : ViewNodeChildrenMixin(Children{{
          {kChildNames[0], [](void* m) { return Of(m).MakeExitButton(); }},
          {kChildNames[1], [](void* m) { return Of(m).MakeIntroMenu(); }},
          {kChildNames[2], [](void* m) { return Of(m).MakeFullScreenMenu(); }},
          {kChildNames[3], [](void* m) { return Of(m).MakeVersionView(); }},
          {kChildNames[4], [](void* m) { return Of(m).MakeBackdropView(); }},
      }}),
      context_(context) {
  MFont font;
  font.Family = xstring("Tahoma");
  font.Size = 11;
  SetPangoFontDescription(versionFont_, font);
}

IntroViewModel::~IntroViewModel() = default;

// The board and the children held by the mixin are both reported; leaving out either would hide
// those references from the visitor.
void IntroViewModel::VisitObjects(IObjectVisitor& visitor) {
  VisitPtr(visitor, board_);
  ViewNodeChildrenMixin::VisitObjects(visitor);
}

ptr<IView> IntroViewModel::GetChildView(int64 i) {
  if (i < 0 || i >= kNumChildren) return nullptr;
  return NodeView(static_cast<size_t>(i));
}

MHomogTrans2d IntroViewModel::GetHomogTrans(int64 i) {
  // Without a board or a context the page counts as 0 x 0, which gives the exit button and the
  // backdrop a scale of zero.
  coord_t W = 0, H = 0;
  if (board_) {
    if (IViewContext* c = board_.GetContext()) {
      W = c->GetAmbientWidth();
      H = c->GetAmbientHeight();
    }
  }
  Point2d size{0, 0};
  // This has to come before the transform: making the exit button or the backdrop sets exitSize_
  // or backdropSize_, which until then hold 1 x 1 and would give a far too large scale.
  if (const ptr<IView> v = GetChildView(i)) size = Point2d{v.GetSuggestedWidth(), v.GetSuggestedHeight()};
  return IntroChildTransform(i, W, H, size, backdropSize_, exitSize_);
}

ptr<IView> IntroViewModel::MakeExitButton() {
  const MagickImage image = LoadExitButtonImage();
  exitSize_ = PixelSize(image);
  return CreateSimpleBitmapButton(
      image,
      [] {
        if (wxAppConsole* app = wxApp::GetInstance()) app->ExitMainLoop();
      },
      Point2d{-1, -1});
}

ptr<IView> IntroViewModel::MakeIntroMenu() { return CreateIntroMenu(context_); }

ptr<IView> IntroViewModel::MakeFullScreenMenu() { return CreateFullScreenMenu(); }

ptr<IView> IntroViewModel::MakeVersionView() {
  const xstring text(("Version " + std::to_string(kProgramVersion.Major) + "." +
                      std::to_string(kProgramVersion.Minor))
                         .c_str());
  return CreateSimpleStaticTextCtrl2(text, versionFont_.description, ColourRGBA{1, 1, 1, 0.2f});
}

ptr<IView> IntroViewModel::MakeBackdropView() {
  const MagickImage image = LoadIntroBackdrop();
  backdropSize_ = PixelSize(image);
  return CreateStaticImageView(image);
}

ptr<IView> CreateIntroView(AppContext* context) {
  auto* model = new IntroViewModel(context);
  RegisterGcObject(model->AsIObject());
  return CreateBoardCtrl(model->AsModel());
}

// ---- what the menu items do

void NavigateToArena(AppContext* context) { context->GetBrowser()->Navigate(BrowserAddress("arena")); }

void NavigateToHome(AppContext* context) {
  Arena* arena = context->GetArena();
  // With no arena there is no home room to look up, and the browser stays where it is.
  if (arena == nullptr) return;
  context->GetBrowser()->Navigate(RoomAddress(arena->GetHomeRoomId(context->GetUserId())));
}

void NavigateToProfile(AppContext* context) { context->GetBrowser()->Navigate(BrowserAddress("profile")); }

void ToggleMainFrameFullScreen() {
  auto* app = dynamic_cast<MyApp*>(wxApp::GetInstance());
  if (app != nullptr && app->GetFrame() != nullptr) app->GetFrame()->ToggleFullScreen();
}

// ---- the intro page's menus

namespace {

struct IntroItem {
  const char* label;
  void (*action)(AppContext*);
};

// The order here is the order in the menu. IntroMenuModel::GetNumMenuItems returns a fixed 3 that
// also bounds the index into this table, so the two have to change together.
constexpr IntroItem kIntroItems[] = {
    {"Arena", &NavigateToArena}, {"Home", &NavigateToHome}, {"Profile", &NavigateToProfile}};

}  // namespace

ptr<IView> IntroMenuModel::CreateMenuItem(int64 i) {
  if (i < 0 || i >= GetNumMenuItems()) return nullptr;
  const IntroItem& item = kIntroItems[i];
  AppContext* context = context_;
  // The action captures the context pointer and not the menu model, so it doesn't depend on the
  // model's lifetime. The reference to the item stays valid because the table is static.
  return CreateLabelButton(IntroMenuFont(), xstring(item.label), [context, &item] { item.action(context); });
}

ptr<IView> IntroMenuModel2::CreateMenuItem(int64 i) {
  if (i != 0) return nullptr;
  return CreateLabelButton(FullScreenButtonFont(), xstring("Toggle fullscreen"), &ToggleMainFrameFullScreen);
}

ptr<IView> CreateIntroMenu(AppContext* context) {
  auto* model = new IntroMenuModel(context);
  RegisterGcObject(model->AsIObject());
  return CreateMenuCtrl(model->AsModel());
}

ptr<IView> CreateFullScreenMenu() {
  // The context may be null because this model's only item toggles the main frame, which is found
  // through the application object.
  auto* model = new IntroMenuModel2(nullptr);
  RegisterGcObject(model->AsIObject());
  return CreateMenuCtrl(model->AsModel());
}

}  // namespace orvo
