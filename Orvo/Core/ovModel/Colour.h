// Conversions between the red-green-blue and hue-saturation-luminosity
// colour models, and single components read and set in either model. Every
// conversion goes through GraphicsMagick's colour model with 8-bit red,
// green and blue quanta, so red, green and blue that come out of one are
// multiples of 1/255. Components outside 0 to 1 (or NaN, from a peer) are
// taken as the nearest end of the range (NaN as 0) when they are quantised.
// The functions keep no state and may run on any thread.
#pragma once

#include "ovModel/gen/ColourHSL.h"
#include "ovModel/gen/ColourHSLA.h"
#include "ovModel/gen/ColourRGB.h"
#include "ovModel/gen/ColourRGBA.h"
#include "ovModel/gen/EColourComponent.h"

namespace orvo {

ColourRGB HSLToRGB(const ColourHSL& c);
// R, G and B are each truncated to an 8-bit quantum first (0.5 gives 127);
// the hue lies in [0, 1), red being 0.
ColourHSL RGBToHSL(const ColourRGB& c);
// Alpha is copied unchanged.
ColourRGBA HSLAToRGBA(const ColourHSLA& c);
ColourHSLA RGBAToHSLA(const ColourRGBA& c);

// "H", "S", "L", "R", "G", "B" or "A"; "" for any other value.
const char* GetColourComponentName(EColourComponent component);

// R, G, B and A directly, H, S and L through RGBToHSL; 0 for any other value.
float32 GetColourComponentOfRGBA(const ColourRGBA& c, EColourComponent component);
// H, S, L and A directly, R, G and B through HSLToRGB; 0 for any other value.
float32 GetColourComponentOfHSLA(const ColourHSLA& c, EColourComponent component);

// R, G, B or A replaced directly (the others stay bit for bit); H, S or L
// replaced in the colour's conversion to HSLA, which is converted back.
// Any other value returns the colour unchanged.
ColourRGBA SetColourComponentOfRGBA(EColourComponent component, const ColourRGBA& c, float32 value);
// H, S, L or A directly; R, G or B through the colour's conversion to RGBA.
ColourHSLA SetColourComponentOfHSLA(EColourComponent component, const ColourHSLA& c, float32 value);

}  // namespace orvo
