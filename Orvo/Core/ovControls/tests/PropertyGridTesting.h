// What the tests of the editor dispatch and the property grids share:
//
// - LoggingGuiPolicy: the default policy that logs each creation asked of it
//   (classes, arrays and values made through `gp`) with the path and object
//   it was given, and takes its labels from a function when one is set.
// - DescribeEditor: an editor view told by the models behind it, as text:
//   "check box", "drop-down(Light,Dark)", "int32 box", "string box",
//   "in-place box", "slider", "hbox(int32 box,slider)", "grid(Flag,...)",
//   "array(3)", "image", "set-image button", "colour(H,S,L,R,G,B,A)" (the
//   components of the rows, top down), "none"; "?" for anything else.
// - ColourRowsOf: a colour editor's swatch and its rows' labels, boxes and
//   sliders.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ovControls/basic/BorderCtrl.h"
#include "ovControls/editors/ColourCtrl.h"
#include "ovControls/editors/FieldEditBox.h"
#include "ovControls/editors/GuiPolicy.h"
#include "ovControls/editors/NumericFieldEditors.h"
#include "ovControls/editors/PropertyGrids.h"
#include "ovControls/editors/ReflectedVarCtrl.h"
#include "ovControls/gen/CreateReflectedArrayInstanceCtrl.h"
#include "ovControls/gen/CreateReflectedClassInstanceCtrl.h"
#include "ovControls/gen/CreateReflectedVarCtrl.h"
#include "ovControls/gen/IGuiPolicy.h"
#include "ovControls/gen/ISliderCtrlModel.h"
#include "ovControls/gen/ITableCtrlModel.h"
#include "ovControls/gen/MetaDataParams.h"
#include "ovControls/images/ImageFieldView.h"
#include "ovControls/text/EditTextCtrl.h"
#include "ovControls/text/StaticText.h"
#include "ovModel/Colour.h"
#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/ObjectSpace.h"
#include "ovUtils/Path.h"

namespace orvo::test {

// Lets a test see which editors a grid asks for and which view it got. LoggingGuiPolicy records
// each creation and then leaves the work to its base, handing on the same `gp`, so nested
// creations come back to the policy the caller named. The helpers below work on finished views:
// ModelOfClass and ViewOfClass identify the object behind an interface, EditTextModelOf and
// ColourRowsOf unwrap composed controls with them, and DescribeEditor tries these one after
// another until one fits. A failed match is a null pointer throughout, which lets the calls be
// nested.
class LoggingGuiPolicy final : public DefaultGuiPolicyMixin<IObjectBaseMixin<LoggingGuiPolicy>> {
  using Base = DefaultGuiPolicyMixin<IObjectBaseMixin<LoggingGuiPolicy>>;

 public:
  // Path is held by value, so an entry stays valid after the creation call ends. The object is the
  // owner passed in, null when there was none; the address of the data is not recorded.
  struct Call {
    std::string what;  // "class <name>", "array <count>", "var"
    Path path;
    void* object;
  };

  static LoggingGuiPolicy* Make() {
    auto* p = new LoggingGuiPolicy;
    // Registered with the collector straight after new; callers get a plain pointer and do not
    // delete it.
    RegisterGcObject(p->AsIObject());
    return p;
  }
  ptr<IGuiPolicy> AsPolicy() { return gen::InterfaceOf<IGuiPolicy>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<LoggingGuiPolicy, IGuiPolicy>(this, i);
  }

  ptr<IView> CreateReflectedClassInstanceCtrl(ptr<IGuiPolicy> gp, const MetaDataParams& params, ptr<IObject> obj,
                                              const Path& path, const ReflectedClass& rc, void* data) {
    // Logged before the base runs, so the entry of a container precedes those of anything created
    // inside it, and a request is logged even when the base answers with a null view.
    calls.push_back({std::string("class ") + rc.GetName(), path, obj.Object});
    return Base::CreateReflectedClassInstanceCtrl(gp, params, obj, path, rc, data);
  }
  ptr<IView> CreateReflectedArrayInstanceCtrl(ptr<IGuiPolicy> gp, const MetaDataParams& params, ptr<IObject> obj,
                                              const Path& path, const ReflectionByteCode& rbcElement,
                                              int64 numElements, void* data) {
    calls.push_back({"array " + std::to_string(numElements), path, obj.Object});
    return Base::CreateReflectedArrayInstanceCtrl(gp, params, obj, path, rbcElement, numElements, data);
  }
  ptr<IView> CreateReflectedVarCtrl(ptr<IGuiPolicy> gp, const MetaDataParams& params, ptr<IObject> obj,
                                    const Path& path, const ReflectionByteCode& rbc, void* field) {
    calls.push_back({"var", path, obj.Object});
    return Base::CreateReflectedVarCtrl(gp, params, obj, path, rbc, field);
  }
  xstring GetClassFieldDisplayName(const ReflectedClass& rc, int64 fieldIndex) {
    // A function that is set replaces the default for every field, including those for which it
    // returns an empty string; the base is asked only while none is set.
    return label ? label(rc, fieldIndex) : Base::GetClassFieldDisplayName(rc, fieldIndex);
  }

  // Entries add up over the life of the policy, in the order of the calls, so a count covers
  // everything since Make.
  std::vector<Call> calls;
  std::function<xstring(const ReflectedClass&, int64)> label;
};

// The object behind a model pair when it is of class M, else null.
template <class M>
M* ModelOfClass(ptr<IViewModel> vm) {
  if (!vm) return nullptr;
  const AnyInterface o = vm.QueryInterface(IObject::GetReflectedInterface());
  // The interface table identifies the class, so the match is exact: an object with another
  // class's table gives null, even if that class were related to M. The cast from an untyped
  // pointer is valid only because of this comparison.
  return o.Table == gen::IObjectTableOf<M>() ? static_cast<M*>(o.Object) : nullptr;
}

// A null model also ends at "? box", since ModelOfClass answers null for it in each test.
inline std::string DescribeConversion(ptr<IViewModel> c) {
  if (ModelOfClass<Eboafm_numeric<int32>>(c)) return "int32 box";
  if (ModelOfClass<Eboafm_numeric<float32>>(c)) return "float32 box";
  if (ModelOfClass<Eboafm_numeric<float64>>(c)) return "float64 box";
  if (ModelOfClass<Eboafm<xstring>>(c)) return "string box";
  if (ModelOfClass<Eboafm<xstring16>>(c)) return "string16 box";
  if (ModelOfClass<Eboafm<xchar>>(c)) return "char box";
  return "? box";
}

// The composed model of an edit-text control, or null for other views.
inline EditTextCtrl_TextCtrlModel* EditTextModelOf(ptr<IView> view) {
  // An edit-text control is three models deep: the border's model holds the text control's border
  // model, which holds the edit-text model. Each step goes on only if the one before it matched.
  auto* bordered = view ? ModelOfClass<UBorderCtrlModel>(view.GetViewModel()) : nullptr;
  auto* border = bordered ? ModelOfClass<TextCtrl_BorderCtrlModel>(bordered->Model()) : nullptr;
  return border ? ModelOfClass<EditTextCtrl_TextCtrlModel>(border->TextCtrlModel()) : nullptr;
}

// The parts of a colour editor (a box of the swatch and the column of rows);
// no swatch for any other view.
struct ColourRows {
  // The views are kept even if the models behind them are not the expected ones; in that case the
  // pointers to the models stay null.
  struct Row {
    std::string label;  // the static text's
    ptr<IView> box, slider;
    EditBoxOnColourComponent* boxModel = nullptr;
    SliderOnColourComponent* sliderModel = nullptr;
  };
  SolidColourView* swatch = nullptr;
  std::vector<Row> rows;
  // "H,S,L": the rows' components by their sliders.
  std::string Components() const {
    std::string text;
    for (const Row& r : rows)
      text += (text.empty() ? "" : ",") + std::string(GetColourComponentName(r.sliderModel->GetComponent()));
    return text;
  }
};

// The same exact match as ModelOfClass, but on the view object itself instead of its model.
template <class V>
V* ViewOfClass(ptr<IView> view) {
  if (!view) return nullptr;
  const AnyInterface o = view.QueryInterface(IObject::GetReflectedInterface());
  return o.Table == gen::IObjectTableOf<V>() ? static_cast<V*>(o.Object) : nullptr;
}

inline ptr<ITableCtrlModel> TableModelOf(ptr<IView> view) {
  const ptr<IViewModel> vm = view ? view.GetViewModel() : ptr<IViewModel>();
  // Asks for the interface and not for a class, so horizontal and vertical boxes both qualify.
  // Without a model, the empty AnyInterface becomes a null pointer.
  return ptr<ITableCtrlModel>::FromAny(vm ? vm.QueryInterface(ITableCtrlModel::GetReflectedInterface()) : AnyInterface{});
}

inline ColourRows ColourRowsOf(ptr<IView> view) {
  ColourRows out;
  const ptr<ITableCtrlModel> box = TableModelOf(view);
  // Two columns alone do not make a colour editor, as a number box beside a slider has two as
  // well. The swatch in the first cell and the vertical box in the second decide.
  if (!box || box.GetNumCols() != 2) return out;
  out.swatch = ViewOfClass<SolidColourView>(box.GetCellView(0, 0));
  const ptr<ITableCtrlModel> column = TableModelOf(box.GetCellView(0, 1));
  if (!out.swatch || !column || !ModelOfClass<VBoxViewModel>(box.GetCellView(0, 1).GetViewModel())) {
    // Callers take a swatch as the sign of a colour editor, so it is cleared when the second cell
    // does not fit.
    out.swatch = nullptr;
    return out;
  }
  // The column has one cell per row, and that cell is itself a table of three: label, box and
  // slider.
  for (ssize_t r = 0; r < column.GetNumRows(); ++r) {
    const ptr<ITableCtrlModel> row = TableModelOf(column.GetCellView(r, 0));
    ColourRows::Row parts;
    auto* label = EditTextModelOf(row.GetCellView(0, 0));
    // A static text is wrapped like an edit box, so the same unwrapping serves; only the innermost
    // model differs.
    auto* text = label ? ModelOfClass<StaticTextCtrlModel>(label->Model()) : nullptr;
    if (text) parts.label = std::string(text->AccessText().begin(), text->AccessText().end());
    parts.box = row.GetCellView(0, 1);
    parts.slider = row.GetCellView(0, 2);
    auto* edit = EditTextModelOf(parts.box);
    auto* field = edit ? ModelOfClass<EditBoxOnAssignableFieldxObject>(edit->Model()) : nullptr;
    // The box's component is known to its conversion model, one level below the model of the edit
    // field.
    parts.boxModel = field ? ModelOfClass<EditBoxOnColourComponent>(field->ConversionModel()) : nullptr;
    parts.sliderModel = ModelOfClass<SliderOnColourComponent>(parts.slider.GetViewModel());
    out.rows.push_back(parts);
  }
  return out;
}

// The order of the tests matters where one kind of view also satisfies a later, broader test.
// Exact classes come first, then the slider interface, then the colour editor, and last any table.
inline std::string DescribeEditor(ptr<IView> view) {
  if (!view) return "none";
  const ptr<IViewModel> vm = view.GetViewModel();
  if (ModelOfClass<CheckBoxOnBoolFieldOfModel>(vm)) return "check box";
  if (auto* m = ModelOfClass<DropDownListOnEnumFieldOfModel>(vm)) {
    std::string text = "drop-down(";
    for (int64 i = 0; i < m->GetNumOptions(); ++i) text += (i ? "," : "") + std::string(m->GetOption(i).CStr());
    return text + ")";
  }
  // Takes the view and not `vm`, because the text models lie behind the border. A text control
  // with some other inner model, such as a static text, gives "? text".
  if (auto* m = EditTextModelOf(view)) {
    const ptr<IViewModel> inner = m->Model();
    if (ModelOfClass<EditBoxOnVectorOfCharFieldOfModel>(inner)) return "in-place box";
    if (auto* box = ModelOfClass<EditBoxOnAssignableFieldObject>(inner)) return DescribeConversion(box->ConversionModel());
    return "? text";
  }
  if (auto* m = ModelOfClass<ReflectedClassInstanceGridLayoutModel>(vm)) {
    std::string text = "grid(";
    // Reads labels only and creates no cell, so describing a class grid adds nothing to a
    // LoggingGuiPolicy's calls.
    for (int64 r = 0; r < m->GetNumRows(); ++r) text += (r ? "," : "") + std::string(m->GetRowLabel(r).CStr());
    return text + ")";
  }
  if (auto* m = ModelOfClass<ReflectedArrayInstanceGridLayoutModel>(vm)) return "array(" + std::to_string(m->GetNumRows()) + ")";
  if (ModelOfClass<ImageReadOnlyViewModel>(vm)) return "image";
  if (ModelOfClass<SetImageButtonCtrlModel>(vm)) return "set-image button";
  if (vm && vm.QueryInterface(ISliderCtrlModel::GetReflectedInterface()).Object) return "slider";
  // Has to precede the table test: a colour editor is a table too and would otherwise be told as
  // an "hbox".
  if (const ColourRows colour = ColourRowsOf(view); colour.swatch) return "colour(" + colour.Components() + ")";
  if (const auto table = ptr<ITableCtrlModel>::FromAny(vm ? vm.QueryInterface(ITableCtrlModel::GetReflectedInterface())
                                                          : AnyInterface{})) {
    std::string text = "hbox(";
    // Describes the cells of row 0, each by recursion, so boxes may be nested; an empty cell
    // appears as "none".
    for (int64 c = 0; c < table.GetNumCols(); ++c) text += (c ? "," : "") + DescribeEditor(table.GetCellView(0, c));
    return text + ")";
  }
  return "?";
}

}  // namespace orvo::test
