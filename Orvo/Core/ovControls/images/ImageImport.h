// Filling an image library from a folder of the local disk
// (ImportImagesFromFolder, ovControls.ovd): every regular file below the
// folder is read as a picture on the guarded path of the image library,
// capped to the limits, and added as a multi-scale image under its path
// relative to the folder, made unique against the names already present.
// Folders reached through symbolic links are not entered; a file named
// exactly "Thumbs.db" is passed over. A file that is not a picture (or too
// large, or damaged) is traced ("Caught exception: " and the reason) and
// skipped; a failure of the walk itself reaches the caller, the pictures
// added before staying.
//
// Runs on the caller's thread (the GUI thread): each picture is named and
// added under a transaction lock of its own, which nests in the caller's,
// so that the writes of an import made by a GUI event form one batch.
#pragma once

#include "ovImage/MagickImage.h"
#include "ovModel/gen/ImageName.h"
#include "ovModel/gen/MImageLib.h"

namespace orvo {

// The number of levels of a picture whose larger side is d: 1, and one
// more per halving (integer division) while the side is above 32.
int32 CountImageLevels(int32 d);

// Adds the picture under the name: the entry's NumImages, then for each
// level from the largest down (the picture shrunk in place to fit
// 32 * 2^k pixels square) a new image object of the encoded level, the
// element's Ref, then its Size; every write recorded. The caller holds the
// lock. Errors of the image library pass.
void AddImageToLibrary(MImageLib& lib, const ImageName& name, MagickImage picture);

// The first of name, name(1), name(2), ... that the library's map does not
// hold. The caller holds the lock.
ImageName MakeUniqueImageName(MImageLib& lib, const ImageName& name);

}  // namespace orvo
