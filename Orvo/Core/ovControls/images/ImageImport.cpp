/*
 * Fills an image library from a folder on disk, storing each picture as a series of levels whose
 * bounding square halves each time. The folder walk reads a file, caps its size, finds a free name
 * and hands the picture on. All levels are then encoded before the first write to the library. The
 * lock is taken for each picture and only around naming and adding, so reading and capping run
 * without a lock of their own. A picture that fails with an image error is passed over and the
 * walk goes on.
 */
#include "ovControls/images/ImageImport.h"

#include <Magick++.h>

#include <boost/filesystem.hpp>

#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ovControls/gen/ImportImagesFromFolder.h"
#include "ovControls/images/ImageFieldNumbers.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ModelMixin.h"
#include "ovObject/ObjectSpace.h"
#include "ovPersistStore/MapFieldWrites.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Trace.h"

namespace orvo {

namespace fs = boost::filesystem;

namespace {

// The side of level 0; level k fits 32 * 2^k.
constexpr int32 kSmallestLevelSide = 32;

// A limit as a whole number of pixels: truncated, and kept between 1 and
// the largest int32 (a limit that is not a number counts as 1).
int32 LimitInPixels(float64 v) {
  // The test is negated because every ordered comparison with NaN is false, which sends NaN to 1
  // as well. The upper bound is tested before the cast, since converting a value outside the range
  // of int32 is undefined.
  if (!(v >= 1)) return 1;
  if (v >= static_cast<float64>(std::numeric_limits<int32>::max())) return std::numeric_limits<int32>::max();
  return static_cast<int32>(std::trunc(v));
}

bool StartsWithIgnoringCase(const std::string& s, const std::string& prefix) {
  if (prefix.size() > s.size()) return false;
  // The casts matter because tolower is undefined for negative values, which a plain char above
  // 127 may have.
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// The name of the file at `full` below the folder written `folder`.
std::string NameBelowFolder(const std::string& full, const std::string& folder) {
  // For the folder "/pics" and the file "/pics/a/b.png" the cut leaves "/a/b.png", and dropping
  // one leading separator gives "a/b.png". A folder written with a trailing separator gives the
  // same name.
  std::string name = StartsWithIgnoringCase(full, folder) ? full.substr(folder.size()) : full;
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) name.erase(0, 1);
  return name;
}

struct EncodedLevel {
  ImageBlob blob;
  MPoint2i size;
};

void TraceCaught(const IException& e) {
  Tracer t;
  t << "Caught exception: ";
  e.Write(t);
  t << "\n";
}
void TraceCaught(const char* text) {
  Tracer t;
  t << "Caught exception: " << text << "\n";
}

}  // namespace

int32 CountImageLevels(int32 d) {
  int32 levels = 1;
  // A side of 100 goes to 50 and then 25, giving three levels that fit 32, 64 and 128. A side of
  // 65 goes to 32 at once, giving two levels, the larger of which fits 64.
  while (d > kSmallestLevelSide) {
    d /= 2;
    ++levels;
  }
  return levels;
}

ImageName MakeUniqueImageName(MImageLib& lib, const ImageName& name) {
  const auto& map = lib.GetModel().Map;
  if (map.Find(name) == nullptr) return name;
  // One of the first size() + 1 candidates is free.
  for (int64 n = 1;; ++n) {
    const std::string suffix = "(" + std::to_string(n) + ")";
    // Each candidate starts again from the original name, so suffixes do not pile up: with "a.png"
    // and "a.png(1)" taken, the result is "a.png(2)".
    ImageName candidate = name;
    candidate.Append(suffix.data(), static_cast<ssize32>(suffix.size()));
    if (map.Find(candidate) == nullptr) return candidate;
  }
}

void AddImageToLibrary(MImageLib& lib, const ImageName& name, MagickImage picture) {
  const int32 levels = CountImageLevels(std::max(picture.Width(), picture.Height()));
  // Every level is made and encoded before anything is written, so that a
  // picture that fails leaves no entry behind.
  std::vector<EncodedLevel> encoded(static_cast<std::size_t>(levels));
  // The order must run from the largest level down, because the picture is shrunk in place and
  // each level is made from the one before it.
  for (int32 k = levels - 1; k >= 0; --k) {
    const int32 side = kSmallestLevelSide << k;
    ShrinkImageToFit(picture, side, side);
    EncodedLevel& level = encoded[static_cast<std::size_t>(k)];
    if (!EncodeImageToBytes(picture, level.blob.Bytes)) throw MagickException("The image could not be encoded");
    level.size = MPoint2i{picture.Width(), picture.Height()};
  }

  const ptr<IObject> owner = lib.AsIObject();
  const auto& map = lib.GetModel().Map;
  const Path entryPath = gen::MapEntryPath(MImageLib::ModelPath_Map(), name);
  MMultiScaleImage& entry = map[name];
  Path numImagesPath(entryPath);
  numImagesPath.PushIndex(kMultiScaleNumImagesField);
  gen::AssignField(numImagesPath, &entry.NumImages, levels, owner);
  Path imagesPath(entryPath);
  imagesPath.PushIndex(kMultiScaleImagesField);
  for (int32 k = levels - 1; k >= 0; --k) {
    EncodedLevel& level = encoded[static_cast<std::size_t>(k)];
    auto* object = static_cast<MImageRodObject*>(MImageRodObject::InitReflectedClass().CreateFn().Object);
    RegisterGcObject(object->AsIObject());
    object->SetImg(level.blob);
    // The field number and the member pointer name the same member, one for the recorded path and
    // one for the value, so they must be changed together.
    gen::AssignDynArrayElementMember(imagesPath, &entry.Images, k, kImageRefField, &MImage::Ref,
                                     cref<MImageRodObject>(object), owner);
    gen::AssignDynArrayElementMember(imagesPath, &entry.Images, k, kImageSizeField, &MImage::Size, level.size, owner);
  }
}

void ImportImagesFromFolder(MImageLib& lib, const xchar* folder, float64 maxWidth, float64 maxHeight) {
  // A std::string cannot be built from a null pointer, so a null folder becomes an empty text.
  const std::string folderText(folder ? folder : "");
  const fs::path root(folderText);
  boost::system::error_code ec;
  const fs::file_status status = fs::status(root, ec);
  // Tested before ec, which may be set for a missing path too: a missing folder is only traced,
  // while other errors are thrown.
  if (status.type() == fs::file_not_found) {
    Tracer t;
    t << "Error : path " << folderText.c_str() << " not found\n";
    return;
  }
  if (ec) throw fs::filesystem_error("Cannot read the status of the folder", root, ec);

  const int32 maxW = LimitInPixels(maxWidth), maxH = LimitInPixels(maxHeight);
  // Depth first, in the listing's order; links to folders are not entered.
  for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
    const fs::directory_entry& entry = *it;
    // The status follows symbolic links, so a link to a regular file is read like the file itself.
    if (!fs::is_regular_file(entry.status())) continue;
    if (entry.path().filename().string() == "Thumbs.db") continue;
    const std::string full = entry.path().string();
    const std::string name = NameBelowFolder(full, folderText);
    {
      Tracer t;
      t << "Loading image " << name.c_str() << "\n";
    }
    MagickImage picture;
    try {
      ReadImageFromFile(picture, xstring(full.data(), static_cast<ssize32>(full.size())));
    } catch (const MagickException&) {
      continue;  // the reader traced why
    }
    try {
      ShrinkImageToFit(picture, maxW, maxH);
      // One lock covers both the search for a free name and the adding, so that the name cannot be
      // taken in between.
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      AddImageToLibrary(lib, MakeUniqueImageName(lib, ImageName(name.data(), static_cast<ssize32>(name.size()))),
                        picture);
    } catch (const MagickException& e) {
      TraceCaught(e);
    } catch (const Magick::Exception& e) {
      TraceCaught(e.what());
    }
  }
}

}  // namespace orvo
