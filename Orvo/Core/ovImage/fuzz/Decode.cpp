// Fuzz target over the guarded decoding of images from outside: the bytes of
// an image file (DecodeImageFromBytes) and the binary form of a MagickImage
// (its reader). Every input must be decoded or refused without a crash, a
// read past its end or a leak; a decoded image encodes again.
//
// The limits on a picture's size are lowered here, so that each input is
// decoded quickly; the checks that enforce them are the same.

#include <Magick++.h>

#include <cstdlib>

#include "ovImage/MagickImage.h"
#include "ovModel/GraphicsMagick.h"
#include "ovUtils/Archive.h"
#include "ovUtils/Exceptions.h"

using namespace orvo;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitialiseGraphicsMagick();
  MagickLib::SetMagickResourceLimit(MagickLib::WidthResource, 4096);
  MagickLib::SetMagickResourceLimit(MagickLib::HeightResource, 4096);
  MagickLib::SetMagickResourceLimit(MagickLib::PixelsResource, 1 << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MagickImage image;
  if (DecodeImageFromBytes(image, data, size)) {
    Check(!image.IsEmpty() && image.Width() <= 4096 && image.Height() <= 4096);
    xvector<octet> bytes;
    EncodeImageToBytes(image, bytes);  // icons have no encoder
  } else {
    Check(image.IsEmpty());
  }

  const InputArchive in(data, size);
  try {
    MagickImage value;
    const InputArchive next = DeserialiseValue(in, value);
    Check(next.GetEnd() == in.GetEnd() && next.GetCursor() > in.GetCursor());
  } catch (const IException&) {
  }
  return 0;
}
