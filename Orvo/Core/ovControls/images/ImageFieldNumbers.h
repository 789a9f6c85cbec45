// The field numbers of the image values that the image controls write and
// watch by path: MMultiScaleImage's Images and NumImages, MImage's Size and
// Ref (their order in ovModel.ovd).
#pragma once

#include "ovUtils/BasicTypes.h"

namespace orvo {

inline constexpr uint32 kMultiScaleImagesField = 0;
inline constexpr uint32 kMultiScaleNumImagesField = 1;
inline constexpr uint32 kImageSizeField = 0;
inline constexpr uint32 kImageRefField = 1;

}  // namespace orvo
