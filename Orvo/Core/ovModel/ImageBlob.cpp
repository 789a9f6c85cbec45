#include "ovModel/ImageBlob.h"

#include "ovModel/gen/ImageBlob.h"
#include "ovModel/gen/MImageRodObject.h"
#include "ovModel/gen/MMultiScaleImage.h"

namespace orvo {

namespace {
constexpr int32 kImageBlobSchema = 1;
}

void SerialiseValue(Archive& ar, const ImageBlob& v) {
  ar.WriteCompactUInt32(kImageBlobSchema);
  ar.WriteCompactUInt32(static_cast<uint32>(v.Bytes.Count()));
  ar.WriteBuffer(v.Bytes.Data(), v.Bytes.Count());
}

InputArchive DeserialiseValue(InputArchive in, ImageBlob& v) {
  int32 schema = 0;
  in = ReadSchemaVersion(in, kImageBlobSchema, schema);
  uint32 count = 0;
  in = DecodeCount(in, count);
  xvector<octet> bytes;
  bytes.Resize(static_cast<ssize32>(count));
  in = ReadBytes(in, bytes.Data(), count);
  v.Bytes = static_cast<xvector<octet>&&>(bytes);
  return in;
}

// Image objects are not ordered: no two are equal and none is less, so the
// lower bound of any search is 0 and the upper bound the count.
bool operator==(const MImageRodObject_model&, const MImageRodObject_model&) { return false; }
bool operator<(const MImageRodObject_model&, const MImageRodObject_model&) { return false; }

// The images, the shorter array padded with default images, then the count.
bool operator<(const MMultiScaleImage& a, const MMultiScaleImage& b) {
  if (PaddedLess(a.Images, b.Images)) return true;
  if (PaddedLess(b.Images, a.Images)) return false;
  return a.NumImages < b.NumImages;
}

}  // namespace orvo
