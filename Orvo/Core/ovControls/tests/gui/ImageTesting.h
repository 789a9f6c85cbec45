// Helpers of the window tests that show pictures through image controls:
// the model of an image control, and whether a set of them has drawn its
// pictures (every decoding job ended and its output published).
#pragma once

#include <vector>

#include "ovControls/images/ImageCtrl.h"
#include "ovControls/images/ImageFieldView.h"
#include "ovObject/CSpaceLock.h"

namespace orvo::test {

// The model of an image control.
inline ImageReadOnlyViewModel* FieldModelOf(ptr<IView> imageCtrl) {
  return static_cast<ImageReadOnlyViewModel*>(static_cast<ImageCtrl*>(imageCtrl.Object)->Model().Object);
}

// Whether every model's jobs have ended with a picture to show.
inline bool PicturesReady(const std::vector<ImageReadOnlyViewModel*>& models) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  for (ImageReadOnlyViewModel* m : models)
    if (m->GetNumJobsPending() != 0 || m->GetOutputForTesting().IsEmpty()) return false;
  return true;
}

}  // namespace orvo::test
