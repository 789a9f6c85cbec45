// The bytes of one encoded image file as an image object (MImageRodObject)
// stores them. Their binary form is a schema number (1), a compact byte
// count and the bytes; blobs have no equality, order or printed form.
#pragma once

#include "ovUtils/Archive.h"
#include "ovUtils/BasicTypes.h"
#include "ovUtils/xvector.h"

namespace orvo {

struct ImageBlob {
  xvector<octet> Bytes;
};

// Compact 1, compact byte count, the bytes.
void SerialiseValue(Archive& ar, const ImageBlob& v);
// Reads that form: a schema number other than 1 raises
// DeserialisationException "Bad schema (n) - should be 1", a count beyond
// the bytes left EndOfStreamException; the blob is unchanged when this
// raises.
InputArchive DeserialiseValue(InputArchive in, ImageBlob& v);

}  // namespace orvo
