// The views the pages of the main window and the activities are made of:
// the glossy text buttons of the menus, the menu control over an
// IMenuModel, a vertical box of views, the framed backdrop, and the loaders
// of the three button pictures of the installation.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "Tessel/world/CachedNode.h"
#include "ovControls/ViewMixins.h"
#include "ovControls/buttons/CairoButton.h"
#include "ovControls/containers/GivenViewCells.h"
#include "ovControls/containers/TableCtrl.h"
#include "ovControls/gen/ButtonState.h"
#include "ovControls/gen/DragGridLines.h"
#include "ovControls/gen/EButtonEvent.h"
#include "ovControls/gen/GridMargins.h"
#include "ovControls/gen/ICairoButtonModel.h"
#include "ovControls/gen/ITableCtrlModel.h"
#include "ovControls/gen/MLinearGradientArray.h"
#include "ovControls/gen/MTabColours.h"
#include "ovControls/scrolling/ViewNode.h"
#include "ovImage/MagickImage.h"
#include "ovObject/ModelMixin.h"
#include "ovView/TextLayout.h"

namespace orvo {

// A glossy button of a menu: white text on a dark blue face, larger while
// pressed or hovered; its action runs when a press is released over it.
class MenuButtonModel final
    : public CairoButtonModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<MenuButtonModel>>> {
 public:
  // An empty action is refused (ProgrammingException).
  MenuButtonModel(const xstring& text, std::function<void()> action);
  ~MenuButtonModel() override;
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<MenuButtonModel, IViewModel, ICairoButtonModel>(this, i);
  }
  ptr<ICairoButtonModel> AsModel() { return gen::InterfaceOf<ICairoButtonModel>(this); }
  void VisitObjects(IObjectVisitor& visitor) { VisitPtr(visitor, view_); }

  // The label's font: "Tahoma" 17 while pressed or hovered, else 15.
  static MFont FontOf(ButtonState bs);

  // ICairoButtonModel
  void SetView(ptr<IView> view) { view_ = view; }
  coord_t GetSuggestedWidth() { return size_.Get().x; }
  coord_t GetSuggestedHeight() { return size_.Get().y; }
  void Draw(cairo_t* cr, const Box2d& box, ButtonState bs);
  void OnButtonEvent(EButtonEvent e);
  // Drops the size and every layout.
  void OnDestroyViewModel();

  // "MenuButtonModel::GetTextLayout(<state>)": the text in the state's font.
  const TextLayout& GetTextLayout(ButtonState bs);
  const xstring& GetText() const { return text_; }
  size_t LayoutCount() const { return layouts_.size(); }

 private:
  static MenuButtonModel& Of(void* m) { return *static_cast<MenuButtonModel*>(m); }
  Point2d ComputeSize();

  xstring text_;
  std::function<void()> action_;
  ptr<IView> view_;
  std::map<ButtonState, std::unique_ptr<CachedNode<TextLayout>>> layouts_;
  gen::DGCachedMember<Point2d> size_{{this, [](void* m) { return Of(m).AsIObject(); }},
                                     "MenuButtonModel::Size",
                                     [](void* m) -> Point2d { return Of(m).ComputeSize(); }};
};

// A new menu button of the text and action, registered.
ptr<IView> CreateMenuButton(const xstring& text, std::function<void()> action);

// The text of a menu button or of a pure text button (the intro page's
// label buttons); empty for any other view.
xstring ButtonLabelOf(ptr<IView> view);

// A box of views one above the other, in the order given, each in a cell
// with a margin of 1 inside dark red raised bands.
class VBoxViewModel2 final : public GivenViewCellsMixin<VBoxViewModel2, CellLine::Column> {
 public:
  explicit VBoxViewModel2(std::vector<ptr<IView>> views) : GivenViewCellsMixin(std::move(views)) {}
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<VBoxViewModel2, IViewModel, ITableCtrlModel>(this, i);
  }
  ptr<ITableCtrlModel> AsModel() { return gen::InterfaceOf<ITableCtrlModel>(this); }

  // ITableCtrlModel: a row per view, each given its cell's context on first
  // use (GivenViewCellsMixin); visiting visits every child, giving each its
  // context.
  void VisitChildViews(IViewVisitor& visitor);
  MMargins GetCellMargins(int64, int64) { return MMargins{1, 1, 1, 1}; }
  float64 GetColProportion(int64) { return 1.0; }
  float64 GetRowProportion(int64) { return 1.0; }
  MJustify GetJustification(int64, int64);
  void DrawBelow(const GridMargins& gm, const DragGridLines& dgl, const Box2d& visibleRect);
};

// A new box of copies of the views, registered.
ptr<IView> CreateVBoxView(const std::vector<ptr<IView>>& views);

// The gradient of the framed backdrop of the colour: transparent down the
// left edge and along the bottom, the colour across the rest.
// The colours of the application's simple tab strips (an activity vector's
// tabs, the activity tabs of the room settings screen): grey, a faint grey
// while disabled, light blue under the pointer, a lighter grey selected.
MTabColours ApplicationTabColours();

MLinearGradientArray FramedBackdropGradient(const ColourRGBA& colour);
// The view on that gradient.
ptr<IView> CreateFramedBackdrop(const ColourRGBA& colour, ptr<IView> view);

// The button pictures of the installation ("/bin/back_button.png",
// "/bin/exit_button.png", "/bin/settings_button.png"); the reader's
// exception passes when a file can't be read.
MagickImage LoadBackButtonImage();
MagickImage LoadExitButtonImage();
MagickImage LoadSettingsButtonImage();

}  // namespace orvo
