/*
 * Converts colours between RGB and HSL through GraphicsMagick and reads or replaces single
 * components of either form. RGB passes through 8-bit steps in both directions, on input to
 * RGBToHSL and on output from HSLToRGB, so a conversion loses finer precision. The alpha variants
 * wrap those two functions and carry alpha past them unchanged. The component getters and setters
 * touch a field directly when the colour already has it, and otherwise convert the whole colour.
 */
#include "ovModel/Colour.h"

#include <Magick++.h>

#include "ovModel/GraphicsMagick.h"

namespace orvo {
namespace {

// A component within [0, 1]: a float-to-integer conversion out of range is
// undefined, and GraphicsMagick converts the hue to an integer itself.
float64 Clamped(float32 c) {
  if (!(c > 0)) return 0;  // NaN too
  return c < 1 ? c : 1;
}

// The 8-bit quantum of a component, truncated toward zero, as this build's
// quantum: exactly what an 8-bit build of GraphicsMagick would compute with.
MagickLib::Quantum ComponentToQuantum(float32 c) {
  // Clamping first keeps the product within 0 to 255, so the cast is defined. 0.5 gives 127.5 and
  // truncates to 127.
  const auto byte = static_cast<uint32>(Clamped(c) * 255.0);
  // The factor is 257 with 16-bit quanta, so byte 127 becomes 32639 and byte 255 lands exactly on
  // MaxRGB.
  return static_cast<MagickLib::Quantum>(byte * (MaxRGB / 255U));
}

// The 8-bit quantum nearest to one of this build's quanta (16 bits here).
// An 8-bit build rounds the same double to nearest, where GraphicsMagick's
// own ScaleQuantumToChar would truncate.
uint32 QuantumToByte(MagickLib::Quantum q) {
  const uint64 max = MaxRGB;
  // Adding half of max before dividing rounds to nearest: quantum 32768 gives 128, where plain
  // division would give 127. The 64-bit product leaves room for wider quanta.
  return static_cast<uint32>((static_cast<uint64>(q) * 255 + max / 2) / max);
}

float32 ByteToComponent(uint32 b) { return static_cast<float32>(b / 255.0); }

}  // namespace

ColourHSL RGBToHSL(const ColourRGB& c) {
  InitialiseGraphicsMagick();
  const Magick::Color rgb(ComponentToQuantum(c.R), ComponentToQuantum(c.G), ComponentToQuantum(c.B));
  const Magick::ColorHSL hsl(rgb);
  float64 h = hsl.hue();
  if (h >= 1) h -= 1;  // red comes out as a full turn
  return ColourHSL{static_cast<float32>(h), static_cast<float32>(hsl.saturation()),
                   static_cast<float32>(hsl.luminosity())};
}

// Out-of-range input is clamped, and hue is no exception: 1.25 is treated as 1, not wrapped to
// 0.25. Each result is a multiple of 1/255.
ColourRGB HSLToRGB(const ColourHSL& c) {
  InitialiseGraphicsMagick();
  const Magick::ColorHSL hsl(Clamped(c.H), Clamped(c.S), Clamped(c.L));
  return ColourRGB{ByteToComponent(QuantumToByte(hsl.redQuantum())),
                   ByteToComponent(QuantumToByte(hsl.greenQuantum())),
                   ByteToComponent(QuantumToByte(hsl.blueQuantum()))};
}

ColourRGBA HSLAToRGBA(const ColourHSLA& c) {
  const ColourRGB rgb = HSLToRGB(ColourHSL{c.H, c.S, c.L});
  return ColourRGBA{rgb.R, rgb.G, rgb.B, c.A};
}

ColourHSLA RGBAToHSLA(const ColourRGBA& c) {
  const ColourHSL hsl = RGBToHSL(ColourRGB{c.R, c.G, c.B});
  return ColourHSLA{hsl.H, hsl.S, hsl.L, c.A};
}

// The names are string literals, so callers must not free them. A value with no case yields an
// empty string, not null.
const char* GetColourComponentName(EColourComponent component) {
  switch (component) {
    case EColourComponent::H: return "H";
    case EColourComponent::S: return "S";
    case EColourComponent::L: return "L";
    case EColourComponent::R: return "R";
    case EColourComponent::G: return "G";
    case EColourComponent::B: return "B";
    case EColourComponent::A: return "A";
  }
  return "";
}

float32 GetColourComponentOfRGBA(const ColourRGBA& c, EColourComponent component) {
  switch (component) {
    case EColourComponent::R: return c.R;
    case EColourComponent::G: return c.G;
    case EColourComponent::B: return c.B;
    case EColourComponent::A: return c.A;
    // Each HSL read runs a full conversion; a caller needing several components does better to
    // call RGBToHSL once.
    case EColourComponent::H: return RGBToHSL(ColourRGB{c.R, c.G, c.B}).H;
    case EColourComponent::S: return RGBToHSL(ColourRGB{c.R, c.G, c.B}).S;
    case EColourComponent::L: return RGBToHSL(ColourRGB{c.R, c.G, c.B}).L;
  }
  return 0;
}

float32 GetColourComponentOfHSLA(const ColourHSLA& c, EColourComponent component) {
  switch (component) {
    case EColourComponent::H: return c.H;
    case EColourComponent::S: return c.S;
    case EColourComponent::L: return c.L;
    case EColourComponent::A: return c.A;
    case EColourComponent::R: return HSLToRGB(ColourHSL{c.H, c.S, c.L}).R;
    case EColourComponent::G: return HSLToRGB(ColourHSL{c.H, c.S, c.L}).G;
    case EColourComponent::B: return HSLToRGB(ColourHSL{c.H, c.S, c.L}).B;
  }
  return 0;
}

// Setting R, G, B or A stores the value as given, without clamping. Setting H, S or L rebuilds all
// three RGB channels in 8-bit steps, even if the value equals the current one.
ColourRGBA SetColourComponentOfRGBA(EColourComponent component, const ColourRGBA& c, float32 value) {
  ColourRGBA out = c;
  switch (component) {
    case EColourComponent::R: out.R = value; return out;
    case EColourComponent::G: out.G = value; return out;
    case EColourComponent::B: out.B = value; return out;
    case EColourComponent::A: out.A = value; return out;
    case EColourComponent::H:
    case EColourComponent::S:
    case EColourComponent::L: {
      ColourHSLA hsla = RGBAToHSLA(c);
      if (component == EColourComponent::H) hsla.H = value;
      else if (component == EColourComponent::S) hsla.S = value;
      else hsla.L = value;
      // The new value is clamped in here, so a lightness of 2 acts as 1 and gives white. On a
      // grey, a new hue has no visible effect because saturation is 0.
      return HSLAToRGBA(hsla);
    }
  }
  return out;
}

ColourHSLA SetColourComponentOfHSLA(EColourComponent component, const ColourHSLA& c, float32 value) {
  ColourHSLA out = c;
  switch (component) {
    case EColourComponent::H: out.H = value; return out;
    case EColourComponent::S: out.S = value; return out;
    case EColourComponent::L: out.L = value; return out;
    case EColourComponent::A: out.A = value; return out;
    case EColourComponent::R:
    case EColourComponent::G:
    case EColourComponent::B: {
      ColourRGBA rgba = HSLAToRGBA(c);
      if (component == EColourComponent::R) rgba.R = value;
      else if (component == EColourComponent::G) rgba.G = value;
      else rgba.B = value;
      // The new channel value is clamped and truncated to 8 bits here, so 0.5 counts as 127/255.
      // H, S and L may all change, while alpha stays as it was.
      return RGBAToHSLA(rgba);
    }
  }
  return out;
}

}  // namespace orvo
