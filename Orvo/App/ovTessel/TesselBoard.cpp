// The binary form of a puzzle's board. Boards written before row 1 held
// their backdrop in four fields of their own (an image, whether it repeats,
// two HSL colours); reading one moves them into Backdrop, leaving what the
// old form cannot say (EnableImage, the second colour's alpha) as the board
// held it. Writing always writes the current form.
#include "ovObject/GeneratedCode.h"
#include "ovTessel/gen/MTesselBoard.h"
#include "ovTessel/gen/ovTessel_module.h"

namespace orvo {

void SerialiseValue(Archive& ar, const MTesselBoard& v) {
  gen::WriteField(ar, v.DesktopAspect);
  gen::WriteField(ar, v.DesktopAreaFactor);
  gen::WriteField(ar, v.Backdrop);
}

InputArchive DeserialiseValue(InputArchive in, MTesselBoard& v) {
  const int32 row = gen::StoredRow(GetModule_ovTessel());
  if (row >= 1) {
    in = gen::ReadField(in, v.DesktopAspect);
    in = gen::ReadField(in, v.DesktopAreaFactor);
    return gen::ReadField(in, v.Backdrop);
  }
  MImage image{};
  bool repeat = false;
  ColourHSL colour1{}, colour2{};
  in = gen::ReadField(in, image);
  in = gen::ReadField(in, repeat);
  in = gen::ReadField(in, colour1);
  in = gen::ReadField(in, colour2);
  in = gen::ReadField(in, v.DesktopAspect);
  in = gen::ReadField(in, v.DesktopAreaFactor);
  v.Backdrop.Image = image;
  v.Backdrop.RepeatPattern = repeat;
  v.Backdrop.Colour1 = colour1;
  v.Backdrop.Colour2.H = colour2.H;
  v.Backdrop.Colour2.S = colour2.S;
  v.Backdrop.Colour2.L = colour2.L;
  return in;
}

}  // namespace orvo
