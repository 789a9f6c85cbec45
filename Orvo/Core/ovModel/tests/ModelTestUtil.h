// Values that the tests of model types share.
#pragma once

#include "ovModel/gen/MImage.h"
#include "ovModel/gen/MImageRodObject.h"
#include "ovPersistStore/Pref.h"

namespace orvo::test {

// An image value of w × h pixels over the stored image object oid.
inline MImage Image(int32 w, int32 h, OID oid = OID{}) {
  MImage i;
  i.Size = MPoint2i{w, h};
  i.Ref = cref<MImageRodObject>(oid);
  return i;
}

}  // namespace orvo::test
