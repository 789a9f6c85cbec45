// Filling an image library from a folder written by the test with
// GraphicsMagick: the levels of each picture, the names (relative paths,
// made unique, the same with a trailing separator), the files passed over
// or refused, links to folders, a missing folder, and the order of the
// recorded writes inside the caller's one batch.
#include <gtest/gtest.h>

#include <Magick++.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ovControls/gen/ImportImagesFromFolder.h"
#include "ovControls/images/ImageImport.h"
#include "ovControls/tests/ImageTestModels.h"
#include "ovModel/gen/MImageRodObject.h"
#include "ovObject/tests/RecordingHook.h"
#include "ovPersistStore/MapField.h"
#include "ovPersistStore/MapFieldWrites.h"
#include "ovUtils/testing/TempDir.h"
#include "ovUtils/testing/TraceCapture.h"

namespace orvo::test {
namespace {

// A side above 32 has one level more than its half, rounded down. So 65 halves to 32 and has 2
// levels, while 66 halves to 33, then 16, and has 3. Each pair such as 131 and 132 or 8447 and
// 8448 sits on both sides of such a step.
TEST(ImageLevels, OneLevelUpTo32PixelsAndOneMorePerHalving) {
  const std::pair<int32, int32> cases[] = {{1, 1},    {32, 1},   {33, 2},   {65, 2},   {66, 3},  {131, 3},
                                           {132, 4},  {263, 4},  {264, 5},  {4223, 8}, {4224, 9}, {8192, 9},
                                           {8447, 9}, {8448, 10}};
  for (const auto& [side, levels] : cases) EXPECT_EQ(CountImageLevels(side), levels) << side;
}

using Contents = std::map<std::string, std::vector<std::string>>;

class ImageImport : public ImageViewFixture {
 protected:
  void WritePicture(const std::string& name, int w, int h, const char* format = "PNG") {
    // Makes the folders in between, so a name like "sub/a.jpg" can be written directly.
    std::filesystem::create_directories(std::filesystem::path(dir_ / name).parent_path());
    Magick::Image image(Magick::Geometry(static_cast<unsigned>(w), static_cast<unsigned>(h)), Magick::Color("blue"));
    // The format is set explicitly and not left to the suffix, which is how Thumbs.db comes to
    // hold a real PNG.
    image.magick(format);
    image.write(dir_ / name);
  }
  MImageLib* NewLibrary() {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    return New<MImageLib>();
  }
  // Takes the transaction lock itself for the length of the import, while ContentsOf later takes a
  // shared one, so the tests call both without holding a lock.
  void Import(MImageLib* lib, const std::string& folder, float64 maxW = 8192, float64 maxH = 8192) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    ImportImagesFromFolder(*lib, folder.c_str(), maxW, maxH);
  }
  // Each entry's level sizes, read from the stored Size and checked
  // against the decoded level.
  Contents ContentsOf(MImageLib* lib) {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    Contents out;
    const ptr<IBiDirIterator> it = MapField::GetIterator(lib->GetModel().Map.Reference());
    // A null element marks the end of the map, so an empty library gives an empty result.
    for (const void* key = it.GetElement(); key != nullptr; it.Next(), key = it.GetElement()) {
      const ImageName& name = *static_cast<const ImageName*>(key);
      const MMultiScaleImage* entry = lib->GetModel().Map.Find(name);
      std::vector<std::string>& levels = out[std::string(name.begin(), name.end())];
      // The count is stored apart from the array, and the two must agree.
      EXPECT_EQ(entry->NumImages, entry->Images.Count());
      for (ssize32 k = 0; k < entry->Images.Count(); ++k) {
        const MImage& level = entry->Images[k];
        levels.push_back(std::to_string(level.Size.x) + "x" + std::to_string(level.Size.y));
        MagickImage decoded;
        // A level without an image object fails here, and the test before && keeps it from being
        // dereferenced.
        EXPECT_TRUE(level.Ref.Get() && DecodeImageFromBytes(decoded, level.Ref.Get()->GetModel().Img.Bytes));
        EXPECT_EQ(decoded.Width(), level.Size.x);
        EXPECT_EQ(decoded.Height(), level.Size.y);
      }
    }
    it.Close();
    return out;
  }

  TempDir dir_;
};

TEST_F(ImageImport, EveryPictureBelowTheFolderWithItsLevelsUnderItsRelativePath) {
  WritePicture("small.png", 20, 10);
  WritePicture("mid.png", 100, 50);
  WritePicture("a.jpg", 40, 40, "JPEG");
  WritePicture("sub/a.jpg", 70, 35, "JPEG");
  WritePicture("Thumbs.db", 8, 8);        // passed over, a picture as it is
  // This and Thumbs.db differ only in case, so the test needs a file system that keeps such names
  // apart.
  dir_.Write("thumbs.db", "not a picture");  // tried, and refused
  MImageLib* lib = NewLibrary();
  TraceCapture trace;
  Import(lib, dir_.Path().string());
  // Levels from the smallest (level 0) up.
  const Contents once = {{"a.jpg", {"32x32", "40x40"}},
                         {"mid.png", {"32x16", "64x32", "100x50"}},
                         {"small.png", {"20x10"}},
                         {"sub/a.jpg", {"32x16", "64x32", "70x35"}}};
  EXPECT_EQ(ContentsOf(lib), once);
  const std::string text = trace.Text();
  EXPECT_NE(text.find("Loading image sub/a.jpg\n"), std::string::npos) << text;
  // The file refused is traced once, on the line after its name.
  const std::size_t refused = text.find("Loading image thumbs.db\n");
  // The position is used for the arithmetic below, so the test stops if the name was not traced.
  ASSERT_NE(refused, std::string::npos) << text;
  const std::size_t next = text.find('\n', refused) + 1;
  // Cuts out exactly the line after the name, so a message further down would not do.
  EXPECT_NE(text.substr(next, text.find('\n', next) - next).find("Caught exception: Unsupported image format"),
            std::string::npos)
      << text;
  // The inner search finds the first message and the outer one starts just after it, so a second
  // exception anywhere in the trace fails.
  EXPECT_EQ(text.find("Caught exception: ", text.find("Caught exception: ") + 1), std::string::npos) << text;
  EXPECT_EQ(text.find("Loading image Thumbs.db"), std::string::npos) << text;

  // The same folder again, written with a trailing separator: the same
  // names, each made unique.
  Import(lib, dir_.Path().string() + "/");
  Contents twice = once;
  // The number goes after the suffix: "a.jpg" becomes "a.jpg(1)".
  for (const auto& [name, levels] : once) twice[name + "(1)"] = levels;
  EXPECT_EQ(ContentsOf(lib), twice);
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    const ImageName a = MakeUniqueImageName(*lib, xstring("a.jpg")), b = MakeUniqueImageName(*lib, xstring("b.jpg"));
    // "a.jpg" and "a.jpg(1)" are taken by now, so 2 is the first free number; a name not in use
    // comes back unchanged.
    EXPECT_EQ(std::string(a.begin(), a.end()), "a.jpg(2)");
    EXPECT_EQ(std::string(b.begin(), b.end()), "b.jpg");
  }
}

TEST_F(ImageImport, APictureAboveTheLimitsIsCappedFirst) {
  WritePicture("wide.png", 1000, 500);
  MImageLib* lib = NewLibrary();
  Import(lib, dir_.Path().string(), 256, 256);
  // 1000 x 500 is first scaled to 256 x 128 with its proportions kept, and the levels are counted
  // from that: 256, 128, 64 and 32 make 4. Uncapped, a side of 1000 would give 6.
  EXPECT_EQ(ContentsOf(lib), (Contents{{"wide.png", {"32x16", "64x32", "128x64", "256x128"}}}));
}

TEST_F(ImageImport, AMissingFolderIsTracedAndLinkedFoldersAreNotEntered) {
  MImageLib* lib = NewLibrary();
  {
    TraceCapture trace;
    const std::string missing = dir_ / "missing";
    Import(lib, missing);
    EXPECT_NE(trace.Text().find("Error : path " + missing + " not found\n"), std::string::npos) << trace.Text();
  }
  // The import returns normally and leaves the library empty.
  EXPECT_TRUE(ContentsOf(lib).empty());

  TempDir elsewhere;
  Magick::Image image(Magick::Geometry(10, 10), Magick::Color("red"));
  image.magick("PNG");
  image.write(elsewhere / "far.png");
  WritePicture("near.png", 10, 10);
  std::filesystem::create_directory_symlink(elsewhere.Path(), dir_ / "link");
  Import(lib, dir_.Path().string());
  // near.png shows that the folder itself was read, so far.png is missing because the link was not
  // followed.
  EXPECT_EQ(ContentsOf(lib), (Contents{{"near.png", {"10x10"}}}));
}

// Inside the caller's batch: per level from the largest, Ref then Size,
// after NumImages.
TEST_F(ImageImport, WritesNumImagesThenEachLevelFromTheLargestRefThenSizeInTheCallersBatch) {
  WritePicture("mid.png", 100, 50);
  MImageLib* lib = NewLibrary();
  const Path entry = gen::MapEntryPath(MImageLib::ModelPath_Map(), xstring("mid.png"));
  std::vector<std::string> calls;
  {
    RecordingHook hook;
    hook.onCall = [&](const char* slot, CSpace*, ModelFieldEvent* e) {
      // The start and end of a batch come without an event, so the slot's name is recorded for
      // them.
      if (!e) {
        calls.push_back(slot);
        return;
      }
      // Writes to other objects are left out, and so is the AfterAssign call, which would list
      // each write twice.
      if (e->Object.Object != lib || std::string(slot) == "AfterAssign") return;
      const Path& p = e->FieldPath;
      ASSERT_GE(p.GetSize(), entry.GetSize());
      std::string rest;
      // What follows the entry's own path is written out as digits, one number per byte.
      for (const octet* b = p.begin() + entry.GetSize(); b != p.end(); ++b) rest += std::to_string(*b);
      calls.push_back(rest);
    };
    Import(lib, dir_.Path().string());
  }
  // "1" is NumImages. In the others, 0 is Images, then comes the level, then 1 for Ref or 0 for
  // Size: "021" is the Ref of level 2. At 100 x 50 the picture has three levels, 2 to 0. The
  // single Begin and End pair shows that the import opens no batch of its own.
  EXPECT_EQ(calls, (std::vector<std::string>{"BeginWriteTxn", "1", "021", "020", "011", "010", "001", "000",
                                             "EndWriteTxn"}));
}

}  // namespace
}  // namespace orvo::test
