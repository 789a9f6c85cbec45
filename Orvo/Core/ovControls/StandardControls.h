// The standard controls: their default looks, and their making by the name
// under which their factory is registered. RegisterStandardControls fills a
// view factory registry with one factory per standard control, each holding
// its default look; the application installs that registry as the
// process-wide one (SetTheViewFactoryRegistry), and from then on the create
// functions (CreateCheckBox, CreateRadioButton, ..., declared in
// ovControls.ovd) look their name up on every call, so that a factory
// registered later under a name makes every control of that name made
// afterwards.
//
// Every standard look uses the standard font: "Tahoma", 13 pixels, normal
// style and variant, weight 400, normal stretch.
#pragma once

#include "ovModel/gen/ColourRGBA.h"
#include "ovModel/gen/EOrientation.h"
#include "ovModel/gen/MFont.h"

namespace orvo {

// The looks are declared ahead: a file that makes one includes its header
// (ovControls/gen/<look>.h), and a change to one look rebuilds those only.
struct MButtonFactory;
struct MButtonParams;
struct MCheckBoxFactory;
struct MComboBoxFactory;
struct MDropDownListFactory;
struct MEditTextCtrlFactory;
struct MGroupBoxFactory;
struct MRadioButtonAppearance;
struct MRadioButtonFactory;
struct MScrollBarFactory;
struct MScrollViewFactory;
struct MSliderCtrlFactory;
struct MTextListBoxFactory;

MFont MakeStandardFont();

// The default looks, one function per look struct (the two sliders, the
// two scroll bars and the three text controls differ only as their
// arguments say).
MButtonParams MakeStandardButtonParams();
MButtonFactory MakeStandardButtonLook();
MSliderCtrlFactory MakeStandardSliderLook(EOrientation orientation);
MScrollBarFactory MakeStandardScrollBarLook(EOrientation orientation);
MScrollViewFactory MakeStandardScrollViewLook();
MCheckBoxFactory MakeStandardCheckBoxLook();
MGroupBoxFactory MakeStandardGroupBoxLook();
MRadioButtonFactory MakeStandardRadioButtonLook();
MEditTextCtrlFactory MakeStandardEditTextLook(bool isPassword);
MTextListBoxFactory MakeStandardTextListBoxLook();
MDropDownListFactory MakeStandardDropDownListLook();
MComboBoxFactory MakeStandardComboBoxLook();

// A radio button's appearance from a state colour c and a text colour t:
// the outlines and the slot are c with red, green and blue scaled (and
// limited to 1), the dot a fixed blue gradient at c's alpha (its inner blue
// of 1.1 is not limited), the text t faded by c's alpha.
MRadioButtonAppearance MakeRadioButtonAppearance(const ColourRGBA& c, const ColourRGBA& t);

}  // namespace orvo
