// Pictures made to exhaust the decoder: small files that declare huge sizes
// are refused before their pixels are allocated, and files whose data stops
// early fail without a crash or a read past their end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "ImageTestUtil.h"
#include "ovImage/MagickImage.h"
#include "ovModel/GraphicsMagick.h"
#include "ovUtils/Exceptions.h"

namespace orvo {
namespace {

using test::Bytes;
using test::ResetPeakResidentSize;
using test::StatusBytes;

TEST(ImageBombs, HugeDeclaredSizesAreRefusedBeforeAllocating) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      // 30000 x 30000 one-bit pixels, every row present: 110 kB of file.
      {"PNG 30000 x 30000", test::MakeZeroPng(30000, 30000, 1)},
      {"GIF 30000 x 30000", test::MakeGif(30000, 30000)},
      // 49 million pixels, each side within the limit: 48 kB of file.
      {"PNG 7000 x 7000", test::MakeZeroPng(7000, 7000, 8)},
      {"GIF 7000 x 7000", test::MakeGif(7000, 7000)},
  };
  // What a decoder without limits would need for the smallest of them: 49
  // million pixels of 8 bytes (16 bits a sample).
  const int64 unlimited = int64{7000} * 7000 * 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const xvector<octet> bytes(c.bytes.data(), c.bytes.data() + c.bytes.size());
    const bool measured = ResetPeakResidentSize();
    const int64 before = StatusBytes("VmRSS");
    MagickImage image;
    EXPECT_FALSE(DecodeImageFromBytes(image, bytes));
    EXPECT_TRUE(image.IsEmpty());
    if (measured && before > 0) {
      const int64 growth = StatusBytes("VmHWM") - before;
      EXPECT_LT(growth, unlimited / 8) << "peak grew by " << growth << " bytes";
    } else {
      std::printf("peak resident size not measurable here\n");
    }
  }

  // The limits themselves: the largest picture allowed still decodes.
  MagickImage image;
  const Bytes wide = test::MakeZeroPng(static_cast<uint32_t>(kMagickMaxImageSide), 2, 1);
  EXPECT_TRUE(DecodeImageFromBytes(image, xvector<octet>(wide.data(), wide.data() + wide.size())));
  EXPECT_EQ(image.Width(), kMagickMaxImageSide);
  const Bytes wider = test::MakeZeroPng(static_cast<uint32_t>(kMagickMaxImageSide + 1), 2, 1);
  EXPECT_FALSE(DecodeImageFromBytes(image, xvector<octet>(wider.data(), wider.data() + wider.size())));
}

TEST(ImageBombs, FilesWhoseDataStopsEarlyFail) {
  const Magick::Image pattern = test::MakePattern(24, 16);
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"PNG", test::EncodeAs(pattern, "PNG")},   {"JPEG", test::EncodeAs(pattern, "JPEG")},
      {"GIF", test::EncodeAs(pattern, "GIF")},   {"BMP", test::EncodeAs(pattern, "BMP")},
      {"TIFF", test::EncodeAs(pattern, "TIFF")}, {"ICO", test::MakeIco(16, 16)},
  };
  for (const Case& c : cases) {
    // Cut inside the header and inside the pixels. Each prefix gets a buffer
    // of its own, so a read past its end is caught by the address sanitizer.
    for (const size_t keep : {c.bytes.size() / 10, c.bytes.size() / 2, c.bytes.size() * 8 / 10}) {
      SCOPED_TRACE(testing::Message() << c.name << " cut to " << keep << " of " << c.bytes.size());
      auto prefix = std::make_unique<octet[]>(keep);
      std::memcpy(prefix.get(), c.bytes.data(), keep);
      MagickImage image;
      EXPECT_FALSE(DecodeImageFromBytes(image, prefix.get(), keep));
      EXPECT_TRUE(image.IsEmpty());
    }
  }
}

TEST(ImageBombs, ARealSizeJpegCutShortIsRefusedRatherThanFilledWithGrey) {
  const Bytes jpeg = test::EncodeAs(test::MakePattern(1600, 1200), "JPEG");
  test::TempDir dir;
  MagickImage whole;
  EXPECT_TRUE(DecodeImageFromBytes(whole, jpeg.data(), jpeg.size()));
  EXPECT_EQ(whole.Height(), 1200);
  // Cut in its pixels, well past its headers.
  for (const size_t keep : {jpeg.size() / 2, jpeg.size() * 9 / 10}) {
    SCOPED_TRACE(testing::Message() << "cut to " << keep << " of " << jpeg.size());
    test::TraceCapture trace;
    MagickImage image;
    EXPECT_FALSE(DecodeImageFromBytes(image, jpeg.data(), keep));
    EXPECT_TRUE(image.IsEmpty());
    EXPECT_NE(trace.Text().find("Caught exception: "), std::string::npos) << trace.Text();

    // From a file, the user is told.
    const std::string path = dir.Write("cut.jpg", Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(keep)));
    MagickImage kept(test::MakePattern(2, 1));
    EXPECT_THROW(ReadImageFromFile(kept, xstring(path.c_str())), MagickException);
    EXPECT_EQ(kept.Width(), 2);
  }
}

TEST(ImageBombs, AHugeFileOrOneThatIsNoFileIsRefusedBeforeAnythingIsRead) {
  test::TempDir dir;
  // 1 GiB that takes no room: a PNG signature, then a hole.
  const std::string huge = dir.Write("huge.png", std::string("\x89PNG\r\n\x1a\n", 8));
  ASSERT_EQ(::truncate(huge.c_str(), int64{1} << 30), 0);
  const std::string fifo = (dir / "pipe.png");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string path;
    const char* text;
  };
  const Case cases[] = {
      {"1 GiB", huge, "Image file too large (1073741824 bytes"},
      // Opening it for reading would wait for a writer; reading it, for data.
      {"a named pipe", fifo, "Unable to open file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool measured = ResetPeakResidentSize();
    const int64 before = StatusBytes("VmRSS");
    MagickImage image;
    try {
      ReadImageFromFile(image, xstring(c.path.c_str()));
      ADD_FAILURE() << "no exception";
    } catch (const MagickException& e) {
      const xstring text = ExceptionText(e);
      const std::string s(text.Data(), static_cast<size_t>(text.Length()));
      EXPECT_NE(s.find(c.text), std::string::npos) << s;
    }
    if (measured && before > 0) {
      const int64 growth = StatusBytes("VmHWM") - before;
      EXPECT_LT(growth, int64{16} << 20) << "peak grew by " << growth << " bytes";
    }
  }
}

}  // namespace
}  // namespace orvo
