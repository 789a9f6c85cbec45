// The colour editor: a swatch of the colour on the left and, on the right,
// one row per shown component (H, S, L, R, G, B, A): its letter, a box with
// its value from 0 to 1 and a slider whose track shows the colour along that
// component. CreateColourCtrl builds it over any IColourCtrlModel; the four
// field models below bind it to a field of type ColourRGB, ColourRGBA,
// ColourHSL or ColourHSLA of a model object.
//
// Nothing here keeps a colour: the swatch, the boxes and the sliders read
// the model at every drawing, and the field models read the field through
// the model read barrier of its object and path, so every part of every
// editor of the field redraws when it changes, whoever changed it. A field
// model writes the whole field with one recorded assignment (12 bytes for
// the types without alpha, 16 with it) through the object and path, after
// converting a colour of the other space into the field's own (through
// 8-bit channels, Colour.h).
//
// - ColourRGBCtrlModel, ColourRGBACtrlModel, ColourHSLCtrlModel,
//   ColourHSLACtrlModel: enabled as the policy says, read-only under the
//   ReadOnly hint, H, S and L shown under DisplayHSL, R, G and B under
//   DisplayRGB, A for the alpha types.
// - EditBoxOnColourComponent: the box of one component (refuses text that
//   is not a number from 0 to 1, and everything while read-only).
// - SliderOnColourComponent: the slider of one component, drawn as a
//   gradient of the colour along it with a marker at the value; a press
//   anywhere on the track sets the value there.
// - SolidColourView: the swatch (100 x 100, a translucent colour blended
//   over a checkerboard), and the eyedropper: a press on it captures the mouse, and each
//   move until the release reads the screen pixel under the mouse and sets
//   the colour to it, opaque; only while the model is enabled and none of
//   the shown components is read-only (as the rows refuse their edits).
// - VBoxViewModel: the rows in one column.
//
// GUI thread only, under the object-space lock of the window's event: each
// edit, drag step or eyedropper step is one assignment in that event's
// batch.
#pragma once

#include <memory>
#include <vector>

#include "ovControls/MouseCapture.h"
#include "ovControls/ViewMixins.h"
#include "ovControls/containers/GivenViewCells.h"
#include "ovControls/containers/TableCtrl.h"
#include "ovControls/editors/SliderCtrl.h"
#include "ovControls/gen/IColourCtrlModel.h"
#include "ovControls/gen/IEditBoxOnAssignableFieldModelx.h"
#include "ovControls/gen/IGuiPolicy.h"
#include "ovControls/gen/ITableCtrlModel.h"
#include "ovControls/gen/IUSliderCtrlModel.h"
#include "ovControls/gen/MetaDataParams.h"
#include "ovGeom/Geom2D.h"
#include "ovModel/gen/ColourHSL.h"
#include "ovModel/gen/ColourRGB.h"
#include "ovObject/GeneratedInterfaces.h"
#include "ovUtils/Path.h"

namespace orvo {

// ---- the screen under the eyedropper

// An opaque colour of 8-bit channels, as the screen shows it.
struct ScreenPixel {
  uint8 red = 0, green = 0, blue = 0;
};

// Reads the screen pixel shown at a point of a view's window.
class IScreenPixelReader {
 public:
  virtual ~IScreenPixelReader() = default;
  // The pixel at `clientPos`, in whole pixels of the client area of the
  // window that hosts `view`; false when it cannot be read (the view is not
  // in a window on the screen, the point is off the screen).
  virtual bool ReadPixel(ptr<IView> view, const Point2i& clientPos, ScreenPixel& pixel) = 0;
};

// The reader of the real screen: the window toolkit's screen device
// context, at the point converted through the view's canvas.
IScreenPixelReader& GetDisplayPixelReader();

// ---- the field models

// What the four field models share; C is the field's type. The members are
// defined, and instantiated for the four models, in ColourCtrl.cpp.
template <class Final, class C>
class ColourFieldCtrlModelMixin : public ViewModelBaseMixin<IObjectBaseMixin<Final>> {
 public:
  ColourFieldCtrlModelMixin(ptr<IGuiPolicy> gp, const MetaDataParams& params, const xstring& label, ptr<IObject> obj,
                            const Path& path, C* field)
      : gp_(gp), params_(params), label_(label), obj_(obj), path_(path), field_(field) {}

  ptr<IColourCtrlModel> AsModel() { return gen::InterfaceOf<IColourCtrlModel>(static_cast<Final*>(this)); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<Final, IColourCtrlModel>(static_cast<Final*>(this), i);
  }
  void VisitObjects(IObjectVisitor& v) {
    VisitPtr(v, gp_);
    VisitPtr(v, obj_);
  }

  // ---- IColourCtrlModel
  bool IsEnabled();
  bool IsReadOnly(EColourComponent) { return params_.ReadOnly; }
  bool IsDisplayed(EColourComponent component);
  bool PreferRGB();
  ColourRGBA GetRGBA();
  void SetRGBA(const ColourRGBA& c);
  ColourHSLA GetHSLA();
  void SetHSLA(const ColourHSLA& c);

  const xstring& GetLabel() const { return label_; }

 private:
  // The field as it stands, read through the read barrier.
  const C& Read();
  void Store(const C& value);

  ptr<IGuiPolicy> gp_;
  MetaDataParams params_;
  xstring label_;
  ptr<IObject> obj_;
  Path path_;
  C* field_;
};

class ColourRGBCtrlModel final : public ColourFieldCtrlModelMixin<ColourRGBCtrlModel, ColourRGB> {
 public:
  using ColourFieldCtrlModelMixin::ColourFieldCtrlModelMixin;
};
class ColourRGBACtrlModel final : public ColourFieldCtrlModelMixin<ColourRGBACtrlModel, ColourRGBA> {
 public:
  using ColourFieldCtrlModelMixin::ColourFieldCtrlModelMixin;
};
class ColourHSLCtrlModel final : public ColourFieldCtrlModelMixin<ColourHSLCtrlModel, ColourHSL> {
 public:
  using ColourFieldCtrlModelMixin::ColourFieldCtrlModelMixin;
};
class ColourHSLACtrlModel final : public ColourFieldCtrlModelMixin<ColourHSLACtrlModel, ColourHSLA> {
 public:
  using ColourFieldCtrlModelMixin::ColourFieldCtrlModelMixin;
};

// ---- the rows

// A component's value as the model reads it (in its preferred space), and
// the model's colour with the component set to v, written in that space.
float32 GetColourComponent(ptr<IColourCtrlModel> ccm, EColourComponent component);
void SetColourComponent(ptr<IColourCtrlModel> ccm, EColourComponent component, float32 v);

class EditBoxOnColourComponent final
    : public ViewModelBaseMixin<IObjectBaseMixin<EditBoxOnColourComponent>> {
 public:
  EditBoxOnColourComponent(ptr<IColourCtrlModel> ccm, EColourComponent component)
      : ccm_(ccm), component_(component) {}

  ptr<IEditBoxOnAssignableFieldModelx> AsModel() { return gen::InterfaceOf<IEditBoxOnAssignableFieldModelx>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<EditBoxOnColourComponent, IEditBoxOnAssignableFieldModelx>(this, i);
  }
  void VisitObjects(IObjectVisitor& v) { VisitPtr(v, ccm_); }

  // ---- IEditBoxOnAssignableFieldModelx
  coord_t GetSuggestedTextWidth() { return 40.0; }
  ESizeCaps GetSizeCaps() { return ESizeCaps::FixedWidthFixedHeight; }
  // Fixed notation, three decimals ("0.500").
  void SetTextFromField(xstring& text);
  // A number from 0 to 1 (both included) sets the component; anything else
  // (not a number, out of range, NaN) answers false and changes nothing.
  bool SetFieldFromText(const xstring& text);
  bool IsValidText(const xstring& text);
  bool IsReadOnly() { return ccm_.IsReadOnly(component_); }
  bool IsEnabled() { return ccm_.IsEnabled(); }

  EColourComponent GetComponent() const { return component_; }

 private:
  ptr<IColourCtrlModel> ccm_;
  EColourComponent component_;
};

class SliderOnColourComponent final
    : public USliderCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<SliderOnColourComponent>>> {
 public:
  SliderOnColourComponent(ptr<IColourCtrlModel> ccm, EColourComponent component)
      : ccm_(ccm), component_(component) {}

  ptr<IUSliderCtrlModel> AsModel() { return gen::InterfaceOf<IUSliderCtrlModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<SliderOnColourComponent, IUSliderCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& v) { VisitPtr(v, ccm_); }

  // ---- IUSliderCtrlModel
  EOrientation GetOrientation() { return EOrientation::Horizontal; }
  // 100 wide: the editor (a 100-pixel swatch beside the rows) then asks
  // for under 290 pixels; a table never gives a child less than it asks,
  // so a longer track would be cut in a narrower place.
  coord_t GetSuggestedWidth() { return 100.0; }
  coord_t GetSuggestedHeight() { return 20.0; }
  coord_t GetThumbHalfWidth() { return 0.0; }
  // Twenty gradient strips of the colour along the component (over a
  // checkerboard where they are translucent), a white marker pointing up
  // from the bottom edge and a black one pointing down from the top edge
  // at the value.
  void Draw(const Box2d& bd);
  float64 RangeMin() { return 0.0; }
  float64 RangeMax() { return 1.0; }
  float64 Pos() { return GetColourComponent(ccm_, component_); }
  // Nothing while the component is read-only.
  void OnDragSliderCtrl(float64 pos);

  EColourComponent GetComponent() const { return component_; }

 private:
  ptr<IColourCtrlModel> ccm_;
  EColourComponent component_;
};

// ---- the swatch and the column of rows

class SolidColourView final
    : public FixedViewSizeMixin<ViewModelMixin2<BaseViewMixin<IObjectBaseMixin<SolidColourView>>, IColourCtrlModel>> {
 public:
  explicit SolidColourView(ptr<IColourCtrlModel> ccm) : FixedViewSizeMixin(ccm) {}
  ~SolidColourView() override { CheckDestruction(); }

  Point2d GetSize() { return {100.0, 100.0}; }
  // The model's colour over the view's ambient size, blended over a
  // checkerboard when it is translucent.
  void Draw();
  bool OnMouseEvent(MouseEvent& e);

  // The screen the eyedropper reads (the display's unless a test gives
  // another; the reader must outlive the view).
  void UseScreenPixelReader(IScreenPixelReader* reader) { reader_ = reader; }
  bool IsCapturing() const { return capturing_; }

 private:
  // Whether the eyedropper may write: the model enabled and no shown
  // component read-only.
  bool MayPick();

  bool capturing_ = false;
  DragSteps pickSteps_;
  IScreenPixelReader* reader_ = &GetDisplayPixelReader();
};

class VBoxViewModel final : public GivenViewCellsMixin<VBoxViewModel, CellLine::Column> {
 public:
  explicit VBoxViewModel(std::vector<ptr<IView>> views) : GivenViewCellsMixin(std::move(views)) {}

  ptr<ITableCtrlModel> AsModel() { return gen::InterfaceOf<ITableCtrlModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<VBoxViewModel, ITableCtrlModel>(this, i);
  }

  // ---- ITableCtrlModel: one column, a row per view (GivenViewCellsMixin);
  // 1 around each cell, nothing between; every row and column shares spare
  // room equally, each child stretched over its cell.
  MMargins GetCellMargins(ssize_t, ssize_t) { return MMargins{1.0, 1.0, 1.0, 1.0}; }
  float64 GetColProportion(ssize_t) { return 1.0; }
  float64 GetRowProportion(ssize_t) { return 1.0; }
  MJustify GetJustification(ssize_t, ssize_t);
};

}  // namespace orvo
