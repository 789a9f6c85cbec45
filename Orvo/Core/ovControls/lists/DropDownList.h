// The drop-down list: the model's selected option on a shaded face with a
// downward triangle at its right end. A left press opens a popup window
// under it listing every option in a text list box (made by name,
// "TextListBox"); choosing one there tells the model and closes the popup;
// a second press on the face, Escape, or a press elsewhere in the face's
// window closes it untold (the press elsewhere then acts as usual), and so
// does a change that moves the face in its window or takes it out of sight
// (a scroll view scrolling under it), at the window's next pending work,
// since the popup would stay where the face was. The popup moves with the
// face's window and stays open when that window loses the focus. The drop-down list never captures the mouse and takes no
// keys: while the popup is open its owner's canvas forwards the keyboard to
// the popup. Registered as "DropDownList" by RegisterStandardControls and
// made by CreateDropDownList.
//
// The drop-down list itself is the popup list's model (its list adapter,
// ITextListBoxModel): the popup's items are the options, its highlight is
// the view's SelectedItem (kept across openings), a move in the popup only
// moves SelectedItem, and a commit tells the model and closes. Closing is
// deferred to a later turn of the popup canvas's event loop
// (PostDestroyParentEvent), since it may happen inside an event of the
// popup's own list. A popup left open when the drop-down list leaves the
// view tree still works.
//
// The combo box (ComboBox.h) shares the face and the text: both come from
// the levels and the painting below.
#pragma once

#include <cairo.h>

#include "ovControls/LabelLayout.h"
#include "ovControls/LookFactory.h"
#include "ovControls/ViewMixins.h"
#include "ovControls/gen/DropDownListFactory.h"
#include "ovControls/gen/EDropDownListState.h"
#include "ovControls/gen/EListBoxSelectionMode.h"
#include "ovControls/gen/IDropDownListModel.h"
#include "ovControls/gen/ITextListBoxModel.h"
#include "ovControls/gen/MDropDownListFactory.h"
#include "ovControls/gen/TransientDropDownListStateModel.h"
#include "ovView/TextLayout.h"

namespace orvo {

class PopupWindow;

// The text of item i of an item-list model (GetOption of the drop-down
// list's and the combo box's models, GetItemText of a menu's): the same
// operation, with the same signature and place, in each interface.
template <class I>
xstring CallGetItemText(const ptr<I>& m, int64 i) {
  if constexpr (requires { m.GetOption(i); }) return m.GetOption(i);
  else return m.GetItemText(i);
}

// The face of a drop-down list or combo box in one appearance: the shaded
// face over the box (the look's bevel as radius), the downward triangle in
// the square at its right end, and the text left-aligned at the left margin
// and centred vertically, in the appearance's text colour.
template <class Appearance>
void PaintDropDownFace(cairo_t* cr, const Box2d& box, const Appearance& a, coord_t bevel, const MMargins& margins,
                       const TextLayout& text);
void PaintDropDownFaceParts(cairo_t* cr, const Box2d& box, EShadowEffect shadow, EFaceLightingEffect lighting,
                            const ColourRGBA& colour, coord_t bevel, bool notch, float64 sx, float64 sy,
                            const ColourRGBA& triangle, const ColourRGBA& textColour, const MMargins& margins,
                            const TextLayout& text);
template <class Appearance>
void PaintDropDownFace(cairo_t* cr, const Box2d& box, const Appearance& a, coord_t bevel, const MMargins& margins,
                       const TextLayout& text) {
  PaintDropDownFaceParts(cr, box, a.ShadowEffect, a.FaceLightingEffect, a.Colour, bevel, a.Notch, a.ProportionX,
                         a.ProportionY, a.TriangleColour, a.TextColour, margins, text);
}

// The size around a text of logical width tw and height th: the text, a
// square of side th for the triangle, and the margins.
inline Point2d DropDownSize(const Box2i& text, const MMargins& m) {
  return Point2d{static_cast<coord_t>(text.w) + text.h + m.Left + m.Right, static_cast<coord_t>(text.h) + m.Top + m.Bottom};
}

// The face of a drop-down list or a combo box (State is the family's state
// enumeration: Disabled, Inactive, Active, MouseOver): the selected option's
// text in the factory's font (node Names::kTextLayoutNode), the fixed size
// around it (Names::kSizeNode), the state and the painting. An index that
// names no option (-1, or one the model no longer has) shows an empty text;
// no option outside the model's count is asked for.
template <class Base, class Names, class State>
class DropDownFaceMixin : public LabelLayoutMixin<Base, Names> {
 public:
  using LabelLayoutMixin<Base, Names>::LabelLayoutMixin;

  xstring GetLabelText() {
    const int64 i = this->Model().GetSelectedOptionIndex();
    if (i >= 0 && i < this->Model().GetNumOptions()) return CallGetItemText(this->Model(), i);
    return xstring();
  }
  Point2d SizeAroundLabel(const Box2i& label) {
    return DropDownSize(label, this->GetFactory().GetModel().Params.Margins);
  }
  // Disabled when the model is not enabled; else Active while open, then
  // MouseOver, else Inactive (each read observed).
  State GetState() {
    if (!this->Model().IsEnabled()) return State::Disabled;
    if (this->GetIsActive()) return State::Active;
    if (this->GetIsMouseOver()) return State::MouseOver;
    return State::Inactive;
  }
  void CairoDraw(cairo_t* cr, const Box2d& box) {
    const State state = GetState();
    const TextLayout& text = this->GetTextLayout();
    const auto& look = this->GetFactory().GetModel().Params;
    const auto& a = state == State::Disabled ? look.Disabled
                    : state == State::Active ? look.Active
                    : state == State::MouseOver ? look.MouseOver
                                                : look.Inactive;
    PaintDropDownFace(cr, box, a, look.Bevel, look.Margins, text);
  }
};

// Default answers of a drop-down list's model: enabled, no options, none
// selected, and a choice changes nothing. The IViewModel operations come
// from below (ViewModelBaseMixin).
template <class Base>
class DropDownListModelBaseMixin : public Base {
 public:
  using Base::Base;
  bool IsEnabled() { return true; }
  int64 GetNumOptions() { return 0; }
  xstring GetOption(int64) { return xstring(); }
  int64 GetSelectedOptionIndex() { return -1; }
  void OnOptionSelected(int64) {}
};

class DropDownList;

// The factory registered as "DropDownList".
class DropDownListFactoryObject final
    : public LookFactoryMixin<DropDownListFactoryObject,
                              DropDownListFactory_interface_mixin<
                                  DropDownListFactoryObject,
                                  DropDownListFactory_model_mixin<DropDownListFactoryObject,
                                                                  IObjectBaseMixin<DropDownListFactoryObject>>>,
                              DropDownList, IDropDownListModel> {
 public:
  explicit DropDownListFactoryObject(const MDropDownListFactory& look) { _model_.Params = look; }
  const ReflectedClass* GetReflectedClass() { return &GetReflectedClass_DropDownListFactory(); }
};

struct DrawDropDownListNames {
  static constexpr const char* kTextLayoutNode = "DrawDropDownListMixin::GetTextLayout()";
  static constexpr const char* kSizeNode = "DrawDropDownListMixin::Size";
};

class DropDownList final
    : public FixedViewSizeMixin<DropDownFaceMixin<
          DrawWithCairoMixin<TransientDropDownListStateModel_model_mixin<
              DropDownList, ViewModelMixin<BaseViewMixin<IObjectBaseMixin<DropDownList>>, IDropDownListModel,
                                           DropDownListFactoryObject>>>,
          DrawDropDownListNames, EDropDownListState>> {
 public:
  DropDownList(ptr<IDropDownListModel> model, DropDownListFactoryObject* factory);
  ~DropDownList() override { CheckDestruction(); }

  // ---- IView
  bool OnMouseEvent(MouseEvent& e);
  void VisitObjects(IObjectVisitor& visitor);

  // Opens the popup when closed, closes it when open.
  void TogglePopup();
  // The open popup, or null.
  PopupWindow* GetPopup() const { return popup_; }

  // ---- the list adapter, the popup list's model
  ptr<ITextListBoxModel> AsListBoxModel() { return gen::InterfaceOf<ITextListBoxModel>(this); }
  int64 GetNumItems() { return Model().GetNumOptions(); }
  xstring GetItem(int64 i) { return CallGetItemText(Model(), i); }
  bool IsItemSelected(int64) { return false; }
  int64 GetItemSelected() { return GetSelectedItem(); }
  EListBoxSelectionMode GetSelectionMode() { return EListBoxSelectionMode::Single; }
  void OnItemSelected(int64 i, bool commit);
  void OnLinkViewModel() {}
  void OnUnlinkViewModel() {}
  void OnCreateViewModel() {}
  // The popup's list is being destroyed: the drawing's clean-up; when that
  // list is the open popup's, the popup went with its parent window.
  void OnDestroyViewModel();

 private:
  void CleanUpDrawing();

  PopupWindow* popup_ = nullptr;
  // The open popup's list.
  ptr<IView> popupList_;
};

}  // namespace orvo
