// The intro page (address "intro"): over a full-page backdrop picture, a
// large menu of three text buttons (Arena, Home, Profile) that move the
// browser, a "Toggle fullscreen" button in the top right corner, an exit
// button near the bottom right corner and the program's version in the
// bottom left corner, laid out on a board.
//
// GUI thread only, under the object-space lock of the canvas's event.
#pragma once

#include <functional>

#include "Tessel/world/ShellViews.h"
#include "ovControls/buttons/PureTextButton.h"
#include "ovControls/containers/BoardCtrl.h"
#include "ovControls/containers/ViewNodeChildren.h"
#include "ovControls/gen/IMenuCtrlModel.h"

namespace orvo {

class AppContext;

// A button that shows nothing but its label, in a font of its own: opaque
// yellow while pressed, a brighter yellow under the pointer, faint
// otherwise. Its action runs when a press is released over it.
class LabelButtonModel final
    : public PureTextButtonModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<LabelButtonModel>>> {
 public:
  LabelButtonModel(const MFont& font, const xstring& label, std::function<void()> action)
      : font_(font), label_(label), action_(std::move(action)) {}
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<LabelButtonModel, IViewModel, IPureTextButtonModel>(this, i);
  }
  ptr<IPureTextButtonModel> AsModel() { return gen::InterfaceOf<IPureTextButtonModel>(this); }
  void VisitObjects(IObjectVisitor& visitor) { VisitPtr(visitor, view_); }

  // The text colour of a button state.
  static ColourRGBA TextColourOf(ButtonState bs);

  // IPureTextButtonModel
  void SetView(ptr<IView> view) { view_ = view; }
  MFont GetFont(ButtonState) { return font_; }
  ColourRGBA GetTextColour(ButtonState bs) { return TextColourOf(bs); }
  MMargins GetMargins() { return MMargins{9, 5, 9, 5}; }
  EHorizJustification GetHorizJust() { return EHorizJustification::Centre; }
  EVertJustification GetVertJust() { return EVertJustification::Centre; }
  xstring GetLabel() { return label_; }
  void OnButtonEvent(EButtonEvent e) {
    if (e == EButtonEvent::EndPressed && action_) action_();
  }

 private:
  MFont font_;
  xstring label_;
  std::function<void()> action_;
  ptr<IView> view_;
};

// A new label button, registered.
ptr<IView> CreateLabelButton(const MFont& font, const xstring& label, std::function<void()> action);

// The intro menu's font ("Bauhaus 93", 90) and the full-screen button's
// ("Bauhaus 93", 20).
MFont IntroMenuFont();
MFont FullScreenButtonFont();

// The placing of the intro page's child i on a page of W x H: childSize is
// the child's suggested size, backdrop and exit the pixel sizes of the two
// pictures.
MHomogTrans2d IntroChildTransform(int64 i, coord_t W, coord_t H, const Point2d& childSize, const Point2d& backdrop,
                                  const Point2d& exit);

class IntroViewModel;
// The board-child context of the page's child i.
IViewContext* IntroChildContextOf(IntroViewModel& page, ssize_t i);

// The page's view model: five children on a board, each made on first
// use: 0 the exit button, 1 the intro menu, 2 the full-screen menu, 3 the
// version, 4 the backdrop. A picture that can't be read raises out of its
// child's evaluation.
class IntroViewModel final
    : public ViewNodeChildrenMixin<IntroViewModel, 5, ViewModelBaseMixin<IObjectBaseMixin<IntroViewModel>>,
                                   &IntroChildContextOf> {
 public:
  static constexpr int64 kNumChildren = 5;

  explicit IntroViewModel(AppContext* context);
  ~IntroViewModel() override;
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<IntroViewModel, IViewModel, IBoardCtrlModel>(this, i);
  }
  ptr<IBoardCtrlModel> AsModel() { return gen::InterfaceOf<IBoardCtrlModel>(this); }
  void VisitObjects(IObjectVisitor& visitor);

  // IBoardCtrlModel
  void SetView(ptr<IBoardCtrl> board) { board_ = board; }
  const ptr<IBoardCtrl>& GetBoard() const { return board_; }
  int64 GetNumChildren() { return kNumChildren; }
  ptr<IView> GetChildView(int64 i);
  MHomogTrans2d GetHomogTrans(int64 i);
  coord_t GetSuggestedWidth() { return 100; }
  coord_t GetSuggestedHeight() { return 100; }
  ESizeCaps GetSizeCaps() { return ESizeCaps(0); }
  VarSizePriority GetVarWidthPriority() { return 0; }
  VarSizePriority GetVarHeightPriority() { return 0; }
  void DrawHook(int64) {}
  bool OnKey(const WindowsKeyEvent&) { return false; }
  bool OnMouseEvent(MouseEvent&) { return false; }

  Point2d BackdropSize() const { return backdropSize_; }
  Point2d ExitButtonSize() const { return exitSize_; }

 private:
  ptr<IView> MakeExitButton();
  ptr<IView> MakeIntroMenu();
  ptr<IView> MakeFullScreenMenu();
  ptr<IView> MakeVersionView();
  ptr<IView> MakeBackdropView();

  AppContext* context_;
  ptr<IBoardCtrl> board_;
  Point2d backdropSize_{1, 1};
  Point2d exitSize_{1, 1};
  PangoFontDescriptionHolder versionFont_;
};

// The intro page's menus: "Arena", "Home" and "Profile" in one column
// (IntroMenuModel), and the one "Toggle fullscreen" button
// (IntroMenuModel2), label buttons in the menu fonts.

class IntroMenuModel final : public ViewModelBaseMixin<IObjectBaseMixin<IntroMenuModel>> {
 public:
  explicit IntroMenuModel(AppContext* context) : context_(context) {}
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<IntroMenuModel, IViewModel, IMenuCtrlModel>(this, i);
  }
  ptr<IMenuCtrlModel> AsModel() { return gen::InterfaceOf<IMenuCtrlModel>(this); }
  void VisitObjects(IObjectVisitor& visitor) { VisitPtr(visitor, view_); }
  void SetView(ptr<IView> view) { view_ = view; }
  int64 GetNumColumns() { return 1; }
  int64 GetNumMenuItems() { return 3; }
  ptr<IView> CreateMenuItem(int64 i);

 private:
  AppContext* context_;
  ptr<IView> view_;
};

class IntroMenuModel2 final : public ViewModelBaseMixin<IObjectBaseMixin<IntroMenuModel2>> {
 public:
  explicit IntroMenuModel2(AppContext* context) : context_(context) {}
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<IntroMenuModel2, IViewModel, IMenuCtrlModel>(this, i);
  }
  ptr<IMenuCtrlModel> AsModel() { return gen::InterfaceOf<IMenuCtrlModel>(this); }
  void VisitObjects(IObjectVisitor& visitor) { VisitPtr(visitor, view_); }
  void SetView(ptr<IView> view) { view_ = view; }
  int64 GetNumColumns() { return 1; }
  int64 GetNumMenuItems() { return 1; }
  ptr<IView> CreateMenuItem(int64 i);

 private:
  AppContext* context_;
  ptr<IView> view_;
};

// The two menus: "Arena", "Home" and "Profile" in one column, and the
// "Toggle fullscreen" button.
ptr<IView> CreateIntroMenu(AppContext* context);
ptr<IView> CreateFullScreenMenu();

// What the menu items do: the browser goes to the arena page, the local
// user's home room or the profile page; the main frame (when there is one)
// switches its full-screen mode.
void NavigateToArena(AppContext* context);
void NavigateToHome(AppContext* context);
void NavigateToProfile(AppContext* context);
void ToggleMainFrameFullScreen();

// The intro page over the context, registered.
ptr<IView> CreateIntroView(AppContext* context);

}  // namespace orvo
