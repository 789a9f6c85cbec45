// Encoding, decoding, the guarded path that every outside image takes,
// image files, the binary form of MagickImage, scaling and the module.
#include <gtest/gtest.h>

#include <Magick++.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <omp.h>

#include "ImageTestUtil.h"
#include "ovObject/tests/ValueTestUtil.h"
#include "ovImage/MagickImage.h"
#include "ovImage/OvImageModule.h"
#include "ovObject/Module.h"
#include "ovObject/OvObjectModule.h"
#include "ovObject/Reflection.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovObject/TypeOps.h"
#include "ovUtils/Archive.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/testing/Waits.h"

namespace orvo {
namespace {

using test::Bytes;

// Looked for as a part of the trace, so other text around it does not matter.
constexpr const char* kUnsupported = "Caught exception: Unsupported image format";

xvector<octet> ToXvector(const Bytes& b) {
  return xvector<octet>(b.data(), b.data() + b.size());
}

Bytes ToBytes(const xvector<octet>& v) { return Bytes(v.begin(), v.end()); }

std::string Text(const IException& e) {
  const xstring s = ExceptionText(e);
  return std::string(s.Data(), static_cast<size_t>(s.Length()));
}

// Every pixel of a, read as 8-bit samples, equals b's.
void ExpectSamePixels(Magick::Image a, Magick::Image b) {
  // A failed ASSERT leaves only this helper, not the calling test. It is still needed here: pb
  // gets its length from a's size, so writing a larger b into it would run past the end. For 37 x
  // 23 pixels both buffers hold 37 * 23 * 4 = 3404 bytes.
  ASSERT_EQ(a.columns(), b.columns());
  ASSERT_EQ(a.rows(), b.rows());
  std::vector<octet> pa(a.columns() * a.rows() * 4), pb(pa.size());
  a.write(0, 0, a.columns(), a.rows(), "RGBA", Magick::CharPixel, pa.data());
  b.write(0, 0, b.columns(), b.rows(), "RGBA", Magick::CharPixel, pb.data());
  EXPECT_TRUE(pa == pb);
}

TEST(MagickImage, EmptyImagesEncodeToNothingAndEmptyBytesDecodeToAnEmptyImage) {
  // Starts with three bytes, so that the count of 0 below shows that a failed encode clears its
  // output and does not just leave it alone.
  xvector<octet> bytes = ToXvector({1, 2, 3});
  EXPECT_FALSE(EncodeImageToBytes(MagickImage(), bytes));
  EXPECT_EQ(bytes.Count(), 0);

  // Likewise filled first: a failed decode has to empty the image it was given.
  MagickImage image(test::MakePattern(3, 2));
  EXPECT_FALSE(DecodeImageFromBytes(image, xvector<octet>()));
  EXPECT_TRUE(image.IsEmpty());
  EXPECT_EQ(image.Width(), 0);
  EXPECT_EQ(image.Height(), 0);
}

TEST(MagickImage, APngRoundTripKeepsEveryPixelAndWritesEightBitSamples) {
  MagickImage source(test::MakePattern(37, 23));
  source.Image().magick("PNG");
  xvector<octet> bytes;
  ASSERT_TRUE(EncodeImageToBytes(source, bytes));
  // Guards the read of index 24. In a PNG the signature takes 8 bytes, the first chunk's length
  // and type 4 each, and width and height 4 each; 8 + 8 + 8 = 24 is where the bit depth stands.
  ASSERT_GT(bytes.Count(), 25);
  EXPECT_EQ(bytes[24], 8);  // the bit depth in the PNG header

  MagickImage back;
  ASSERT_TRUE(DecodeImageFromBytes(back, bytes));
  EXPECT_EQ(back.Image().magick(), "PNG");
  ExpectSamePixels(source.Image(), back.Image());

  // A scaled picture has samples of this build's own depth (16 bits); it is
  // still written with 8, and the caller's image is not changed by that.
  MagickImage deep(test::MakePattern(37, 23));
  deep.Image().depth(16);
  ShrinkImageToFit(deep, 20, 20);
  deep.Image().magick("PNG");
  // Read after the shrink, which may change the depth itself, so that the comparison at the end
  // covers the encoder's effect alone.
  const unsigned depthBefore = deep.Image().depth();
  ASSERT_TRUE(EncodeImageToBytes(deep, bytes));
  EXPECT_EQ(bytes[24], 8);
  EXPECT_EQ(deep.Image().depth(), depthBefore);
}

TEST(MagickImage, EveryAcceptedFormatDecodesAndKeepsItsFormat) {
  const Magick::Image pattern = test::MakePattern(16, 12);
  Magick::Image bigEndian = pattern;
  // Makes a TIFF that begins with "MM" instead of "II", so that both byte orders of the format go
  // through the signature check and the decoder. The change is made on a copy, and pattern keeps
  // its own setting.
  bigEndian.endian(Magick::MSBEndian);
  struct Case {
    const char* name;
    Bytes bytes;
    ImageFormat format;
    int w, h;
  };
  // The name is more than a label: it is compared with magick() after decoding, so a new row must
  // spell it as GraphicsMagick names the format. That is why both TIFF rows carry the same name.
  const Case cases[] = {
      {"PNG", test::EncodeAs(pattern, "PNG"), ImageFormat::Png, 16, 12},
      {"JPEG", test::EncodeAs(pattern, "JPEG"), ImageFormat::Jpeg, 16, 12},
      {"GIF", test::EncodeAs(pattern, "GIF"), ImageFormat::Gif, 16, 12},
      {"BMP", test::EncodeAs(pattern, "BMP"), ImageFormat::Bmp, 16, 12},
      {"TIFF", test::EncodeAs(pattern, "TIFF"), ImageFormat::Tiff, 16, 12},
      {"TIFF", test::EncodeAs(bigEndian, "TIFF"), ImageFormat::Tiff, 16, 12},
      {"ICO", test::MakeIco(8, 4), ImageFormat::Ico, 8, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SniffImageFormat(c.bytes.data(), c.bytes.size()), c.format);
    MagickImage image;
    ASSERT_TRUE(DecodeImageFromBytes(image, ToXvector(c.bytes)));
    EXPECT_EQ(image.Width(), c.w);
    EXPECT_EQ(image.Height(), c.h);
    EXPECT_EQ(image.Image().magick(), c.name);
  }
}

TEST(MagickImage, AFormatWithoutEncoderFailsToEncode) {
  const Bytes ico = test::MakeIco(4, 4);
  MagickImage icon;
  // Decoding gives the image the format ICO, which GraphicsMagick reads but can't write, so the
  // failure below comes from the format and not from the pixels.
  ASSERT_TRUE(DecodeImageFromBytes(icon, ico.data(), ico.size()));
  // A picture made of one colour has the pseudo-format "XC", read-only too.
  MagickImage solid(Magick::Image(Magick::Geometry(2, 2), Magick::Color("red")));
  for (MagickImage* image : {&icon, &solid}) {
    test::TraceCapture trace;
    // One byte to begin with, so that the count of 0 proves the output was cleared on this failure
    // path too.
    xvector<octet> bytes = ToXvector({1});
    EXPECT_FALSE(EncodeImageToBytes(*image, bytes));
    EXPECT_EQ(bytes.Count(), 0);
    EXPECT_NE(trace.Text().find("Caught exception: No encode delegate for this image format"), std::string::npos)
        << trace.Text();
  }
}

TEST(MagickImage, SignaturesAreMatchedExactly) {
  struct Case {
    std::string bytes;
    std::optional<ImageFormat> format;
  };
  using F = ImageFormat;
  // Signatures with a zero byte in them are built with an explicit length, since a std::string
  // made from a plain literal ends at the first zero: "II*\0" would arrive as three bytes. Most
  // refused rows differ from an accepted one by a single byte or by being cut short.
  const Case cases[] = {
      {std::string("\x89PNG\r\n\x1a\n", 8), F::Png},
      {std::string("\x89PNG\r\n\x1a", 7), std::nullopt},  // cut short
      {std::string("\x89PNG\n\n\x1a\n", 8), std::nullopt},
      {"\xFF\xD8\xFF", F::Jpeg},
      {"\xFF\xD8\xFE", std::nullopt},
      {"GIF87a", F::Gif},
      {"GIF89a", F::Gif},
      {"GIF88a", std::nullopt},
      {"BM", F::Bmp},
      {"B", std::nullopt},
      {std::string("II*\0", 4), F::Tiff},
      {std::string("MM\0*", 4), F::Tiff},
      {std::string("II\0*", 4), std::nullopt},
      {std::string("\0\0\1\0", 4), F::Ico},
      {std::string("\0\0\2\0", 4), std::nullopt},  // a cursor
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    // PrintToString escapes control bytes and zeros, so a failing signature can be read in the
    // test's output.
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(SniffImageFormat(reinterpret_cast<const octet*>(c.bytes.data()), c.bytes.size()), c.format);
  }
}

// Bytes that GraphicsMagick would read when it chooses the decoder itself
// are refused unless their signature is one of ours, and a signature only
// ever reaches its own decoder.
TEST(MagickImage, OnlyTheDecoderOfTheSignatureSeesTheBytes) {
  const Magick::Image pattern = test::MakePattern(4, 4);
  struct Case {
    const char* name;
    Bytes bytes;
    bool readByGraphicsMagick;  // when it chooses the decoder itself
  };
  // The length is given because the samples hold zeros: 11 bytes of header, then two pixels of
  // three samples, 11 + 6 = 17.
  const std::string ppm("P6 2 1 255\n\xFF\0\0\0\xFF\0", 17);
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>";
  const Case refused[] = {
      {"GraphicsMagick's own format", test::EncodeAs(pattern, "MIFF"), true},
      {"PPM", Bytes(ppm.begin(), ppm.end()), true},
      {"SVG", Bytes(svg.begin(), svg.end()), false},
      {"text", {'h', 'e', 'l', 'l', 'o'}, false},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    // Shows that GraphicsMagick itself can read these bytes, so the refusal below is due to the
    // signature check and not to a broken sample. Without this step a malformed PPM would pass the
    // test for the wrong reason.
    if (c.readByGraphicsMagick) {
      Magick::Image check;
      EXPECT_NO_THROW(check.read(Magick::Blob(c.bytes.data(), c.bytes.size())));
    }
    test::TraceCapture trace;
    MagickImage image(pattern);
    EXPECT_FALSE(DecodeImageFromBytes(image, ToXvector(c.bytes)));
    EXPECT_TRUE(image.IsEmpty());
    EXPECT_NE(trace.Text().find(kUnsupported), std::string::npos) << trace.Text();
  }

  const Bytes png = test::EncodeAs(pattern, "PNG");
  const Bytes jpeg = test::EncodeAs(pattern, "JPEG");
  MagickImage image;
  // Has to succeed first: it shows the PNG bytes are good, and it leaves a filled image, so the
  // first round of the loop also checks that a failure empties it.
  EXPECT_TRUE(DecodeImageAs(image, png.data(), png.size(), ImageFormat::Png));
  for (ImageFormat other : {ImageFormat::Jpeg, ImageFormat::Gif, ImageFormat::Bmp, ImageFormat::Tiff, ImageFormat::Ico}) {
    SCOPED_TRACE(GetImageFormatName(other));
    test::TraceCapture trace;
    EXPECT_FALSE(DecodeImageAs(image, png.data(), png.size(), other));
    EXPECT_TRUE(image.IsEmpty());
    EXPECT_NE(trace.Text().find("Caught exception: "), std::string::npos);
  }
  // The loop feeds PNG bytes to the other decoders; this is the reverse, a good JPEG handed to the
  // PNG decoder.
  EXPECT_FALSE(DecodeImageAs(image, jpeg.data(), jpeg.size(), ImageFormat::Png));
}

TEST(MagickImage, ADecodingErrorIsTracedWithGraphicsMagicksText) {
  Bytes png = test::EncodeAs(test::MakePattern(8, 8), "PNG");
  // Half of the file still has its signature, so the bytes get past the format check and fail
  // inside the decoder. The trace must therefore carry the "Magick: " text and nothing about an
  // unsupported format.
  png.resize(png.size() / 2);
  test::TraceCapture trace;
  MagickImage image;
  EXPECT_FALSE(DecodeImageFromBytes(image, ToXvector(png)));
  const std::string text = trace.Text();
  EXPECT_NE(text.find("Caught exception: Magick: "), std::string::npos) << text;
  EXPECT_EQ(text.find("Unsupported"), std::string::npos) << text;
}

TEST(MagickImage, EmptyImageIsTheByteZeroAndReadsBackEmpty) {
  EXPECT_EQ(test::Serialised(MagickImage()), Bytes{0});
  MagickImage image(test::MakePattern(2, 2));
  // The 0x55 plays the part of a following value: reading the empty image may take the zero byte
  // only, which leaves the cursor one past the start.
  const Bytes zero = {0, 0x55};
  const InputArchive rest = DeserialiseValue(InputArchive(zero.data(), zero.size()), image);
  EXPECT_TRUE(image.IsEmpty());
  EXPECT_EQ(rest.GetCursor(), zero.data() + 1);
}

TEST(MagickImage, BinaryFormIsTheCountedEncodedFile) {
  MagickImage source(test::MakePattern(19, 17));
  source.Image().magick("PNG");
  xvector<octet> encoded;
  ASSERT_TRUE(EncodeImageToBytes(source, encoded));
  Bytes stored = test::Serialised(source);
  // A compact count (two bytes here), then the file.
  ASSERT_GE(encoded.Count(), 0x80);
  ASSERT_EQ(stored.size(), 2 + static_cast<size_t>(encoded.Count()));
  // The first byte carries the high part of the count under its two top bits, which the mask
  // drops; the second byte is the low part. A count of 300 (0x012C) is stored as 0x81 0x2C, and
  // (0x01 << 8) | 0x2C gives 300 again.
  EXPECT_EQ(((stored[0] & 0x3F) << 8) | stored[1], encoded.Count());
  EXPECT_EQ(Bytes(stored.begin() + 2, stored.end()), ToBytes(encoded));

  stored.push_back(0x77);  // the next value
  MagickImage back;
  InputArchive rest = DeserialiseValue(InputArchive(stored.data(), stored.size()), back);
  EXPECT_EQ(rest.GetRemaining(), 1u);
  ExpectSamePixels(source.Image(), back.Image());

  // Through the reflected record, as containers and fields reach it.
  RegisterOvImageModule();
  const ReflectedClass* rc = ReflectedClassRegistry::Find("orvo::MagickImage");
  ASSERT_NE(rc, nullptr);
  ASSERT_NE(rc->Ops.DeserialiseN, nullptr);
  // Raw storage with the alignment of a MagickImage; the compiler neither constructs nor destroys
  // an image in it. ConstructN must come before DeserialiseN, and DestructN must end it, so the
  // checks in between are EXPECTs, which do not leave the test early.
  alignas(MagickImage) unsigned char slot[sizeof(MagickImage)];
  rc->Ops.ConstructN(slot, rc->Ops.size, 1);
  // The bytes still end with the extra 0x77, so one remaining byte again means that exactly one
  // image was read.
  rest = rc->Ops.DeserialiseN(InputArchive(stored.data(), stored.size()), slot, rc->Ops.size, 1);
  EXPECT_EQ(rest.GetRemaining(), 1u);
  EXPECT_EQ(reinterpret_cast<MagickImage*>(slot)->Width(), 19);
  rc->Ops.DestructN(slot, rc->Ops.size, 1);
}

TEST(MagickImage, StoredBytesTakeTheGuardedPath) {
  // Bytes of another format: traced, the image is empty and the position
  // moves past them.
  const Bytes miff = test::EncodeAs(test::MakePattern(2, 2), "MIFF");
  // The two-byte count has 14 bits for its value. A larger size would spill into the top bits of
  // the first byte, and the hand-made prefix below would be wrong. A size of 0x0123 gives 0x81
  // 0x23.
  ASSERT_LT(miff.size(), 0x4000u);
  Bytes stored = {static_cast<octet>(0x80 | (miff.size() >> 8)), static_cast<octet>(miff.size())};
  stored.insert(stored.end(), miff.begin(), miff.end());
  test::TraceCapture trace;
  MagickImage image(test::MakePattern(2, 2));
  // The refused bytes must still be consumed, or whatever followed them in an archive would be
  // read from the wrong place.
  const InputArchive rest = DeserialiseValue(InputArchive(stored.data(), stored.size()), image);
  EXPECT_TRUE(rest.AtEnd());
  EXPECT_TRUE(image.IsEmpty());
  EXPECT_NE(trace.Text().find(kUnsupported), std::string::npos);

  // A count beyond the bytes left is refused before anything is read.
  const Bytes shortBytes = {0x05, 0x89, 'P', 'N'};
  // The prefix announces five bytes and three follow. Unlike a refused format, which only leaves a
  // trace and an empty image, this throws, as the position of the next value can't be known.
  EXPECT_THROW(DeserialiseValue(InputArchive(shortBytes.data(), shortBytes.size()), image), EndOfStreamException);
}

TEST(MagickImage, ReadingFiles) {
  test::TempDir dir;
  const std::string png = dir.Write("a picture.png", test::EncodeAs(test::MakePattern(5, 3), "PNG"));
  MagickImage image;
  ReadImageFromFile(image, xstring(png.c_str()));
  EXPECT_EQ(image.Width(), 5);
  EXPECT_EQ(image.Height(), 3);

  struct Case {
    const char* name;
    std::string path;
    std::string text;
  };
  const std::string missing = dir / "missing.png";
  // Each text is searched for within the exception's message, so a row may give just the part that
  // matters. The file notes.png has an image's extension but the content "hi", which shows that
  // the content decides and not the name.
  const Case cases[] = {
      {"missing", missing, "Unable to open file"},
      {"a folder", dir.Path().string(), "Unable to open file (" + dir.Path().string() + "): Is a directory"},
      {"not an image", dir.Write("notes.png", "hi\n"), "Unsupported image format"},
      // GraphicsMagick's file-name syntax does not apply: a format prefix
      // and a frame suffix are parts of the name.
      {"format prefix", "PNG:" + png, "Unable to open file"},
      {"frame suffix", png + "[0]", "Unable to open file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TraceCapture trace;
    // Two pixels wide, so that the check after the catch can tell an untouched image from an
    // emptied one. Here a failure keeps the old picture, whereas DecodeImageFromBytes empties its
    // image.
    MagickImage kept(test::MakePattern(2, 1));
    try {
      ReadImageFromFile(kept, xstring(c.path.c_str()));
      ADD_FAILURE() << "no exception";
    } catch (const MagickException& e) {
      // The same text has to reach both the caller, in the exception, and the trace.
      const std::string text = Text(e);
      EXPECT_NE(text.find(c.text), std::string::npos) << text;
      EXPECT_NE(trace.Text().find("Caught exception: " + text), std::string::npos) << trace.Text();
    }
    EXPECT_EQ(kept.Width(), 2);  // left as it was
  }
  // The message also has to name the path that could not be opened.
  try {
    ReadImageFromFile(image, xstring(missing.c_str()));
  } catch (const MagickException& e) {
    EXPECT_NE(Text(e).find(missing), std::string::npos) << Text(e);
  }
}

TEST(MagickImage, ShrinkToFitKeepsTheAspectAndNeverEnlarges) {
  struct Case {
    int w, h, maxW, maxH, wantW, wantH;
  };
  // In the first row the width decides: 1000 becomes 400 and the height follows, 500 * 400 / 1000
  // = 200. In the last row fitting the width alone would give 400 x 400, still too high for 100,
  // so the height is fitted as well and the result is 100 x 100.
  const Case cases[] = {
      {1000, 500, 400, 400, 400, 200},
      {300, 600, 400, 400, 200, 400},
      {300, 200, 400, 400, 300, 200},
      {400, 400, 400, 400, 400, 400},
      {1000, 1000, 400, 100, 100, 100},  // both steps
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " into " << c.maxW << "x" << c.maxH);
    MagickImage image(Magick::Image(Magick::Geometry(c.w, c.h), Magick::Color("white")));
    // Magick++ images share their pixels when copied until one of them is changed, so this copy
    // would reveal a shrink that altered the shared picture.
    const MagickImage before = image;
    ShrinkImageToFit(image, c.maxW, c.maxH);
    EXPECT_EQ(image.Width(), c.wantW);
    EXPECT_EQ(image.Height(), c.wantH);
    EXPECT_EQ(before.Width(), c.w);  // a copy keeps its own pixels
  }
  MagickImage empty;
  ShrinkImageToFit(empty, -1, -1);  // nothing to fit, and no division by 0
  EXPECT_TRUE(empty.IsEmpty());
}

TEST(MagickImage, ResizeFitsWithinTheBox) {
  MagickImage image(Magick::Image(Magick::Geometry(1000, 500), Magick::Color("white")));
  // The smaller of the two ratios counts: 100 / 1000 = 0.1 against 100 / 500 = 0.2, so the result
  // is 100 x 50. The second call starts from that smaller picture, with ratios 3 and 6, and gives
  // 300 x 150.
  ResizeMagickImage(image, 100, 100);
  EXPECT_EQ(image.Width(), 100);
  EXPECT_EQ(image.Height(), 50);
  ResizeMagickImage(image, 300, 300);  // zooming also enlarges
  EXPECT_EQ(image.Width(), 300);
  EXPECT_EQ(image.Height(), 150);
}

// A thread of a pool would start a team of GraphicsMagick's own threads in
// a zoom (here one of four, whatever the processors); under the guard it
// starts none, and the thread's setting comes back after it.
TEST(MagickImage, OneImageThreadHereKeepsGraphicsMagicksWorkOnTheThread) {
  // Runs on a thread of its own because omp_set_num_threads changes the setting of the calling
  // thread; the test's main thread keeps its own.
  std::thread([] {
    omp_set_num_threads(4);
    const Magick::Image picture(Magick::Geometry(2000, 1500), Magick::Color("white"));
    // Counted after the picture is made, so that threads started by making it are not blamed on
    // the zoom.
    const int before = test::CountThreads();
    {
      // The guarded zoom has to come before the unguarded one: a team started by the latter can
      // outlive its work, and its threads would then be counted here as well.
      const OneImageThreadHere oneThread;
      MagickImage image(picture);
      ResizeMagickImage(image, 170, 128);
      EXPECT_EQ(image.Width(), 170);
      EXPECT_LE(test::CountThreads(), before);
    }
    EXPECT_EQ(omp_get_max_threads(), 4);
    MagickImage image(picture);
    ResizeMagickImage(image, 170, 128);
    EXPECT_GT(test::CountThreads(), before);  // the team the guard kept away
  }).join();
}

// A smooth picture (a gradient from red to blue), 8 bits a sample: shrunk
// from a reduced decode or from the whole one, it looks the same.
Magick::Image MakeGradient(int w, int h) {
  Magick::Image image;
  // The gradient has no size of its own, so the size must be set before read() makes the pixels.
  image.size(Magick::Geometry(static_cast<unsigned>(w), static_cast<unsigned>(h)));
  image.read("gradient:red-blue");
  image.depth(8);
  return image;
}

// The mean difference of a's and b's 8-bit samples, which are of one size.
double MeanSampleDifference(Magick::Image a, Magick::Image b) {
  // pb is sized from a, so the caller has to make sure both pictures have the same size before
  // calling; the test below does so with ASSERTs.
  std::vector<octet> pa(a.columns() * a.rows() * 3), pb(pa.size());
  a.write(0, 0, a.columns(), a.rows(), "RGB", Magick::CharPixel, pa.data());
  b.write(0, 0, b.columns(), b.rows(), "RGB", Magick::CharPixel, pb.data());
  double sum = 0;
  for (size_t i = 0; i < pa.size(); ++i) sum += std::abs(int{pa[i]} - int{pb[i]});
  return sum / static_cast<double>(pa.size());
}

TEST(MagickImage, DecodeToFitGivesWhatTheWholeDecodeAndZoomGive) {
  struct Case {
    const char* name;
    Bytes bytes;
    int32 boxW, boxH;
    bool reduced;  // decoded at a reduced scale: its pixels differ a little
  };
  // For 1001 x 999 the whole picture's aspect gives a width of 1001 * 128 / 999, about 128.3,
  // while the reduced 126 x 125 would give 126 * 128 / 125, about 129.0. The row fails if the
  // target is worked out from the reduced size.
  const Case cases[] = {
      {"JPEG 1600 x 1200 into 256 x 128", test::EncodeAs(MakeGradient(1600, 1200), "JPEG"), 256, 128, true},
      // Reduced to 1/8, 126 x 125: its own aspect would fit it to 129 x 128.
      {"JPEG 1001 x 999 into 170 x 128", test::EncodeAs(MakeGradient(1001, 999), "JPEG"), 170, 128, true},
      {"JPEG 1000 x 500 into 600 x 600, at 5/8", test::EncodeAs(MakeGradient(1000, 500), "JPEG"), 600, 600, true},
      {"JPEG 1000 x 500 into 900 x 900, whole", test::EncodeAs(MakeGradient(1000, 500), "JPEG"), 900, 900, false},
      {"JPEG 300 x 200 enlarged into 400 x 400", test::EncodeAs(MakeGradient(300, 200), "JPEG"), 400, 400, false},
      {"PNG 1600 x 1200 into 256 x 128", test::EncodeAs(MakeGradient(1600, 1200), "PNG"), 256, 128, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MagickImage whole;
    ASSERT_TRUE(DecodeImageFromBytes(whole, c.bytes.data(), c.bytes.size()));
    // The whole decode followed by a zoom is the reference; the fitted decode has to match its
    // size exactly in every row.
    ResizeMagickImage(whole, c.boxW, c.boxH);
    MagickImage fitted;
    ASSERT_TRUE(DecodeImageToFit(fitted, c.bytes.data(), c.bytes.size(), c.boxW, c.boxH));
    ASSERT_EQ(fitted.Width(), whole.Width());
    ASSERT_EQ(fitted.Height(), whole.Height());
    if (c.reduced) {
      // Out of a range of 0 to 255, a mean under 2 allows for the different smoothing of a reduced
      // decode, but not for a shifted or wrongly coloured picture.
      EXPECT_LT(MeanSampleDifference(fitted.Image(), whole.Image()), 2.0);
    } else {
      ExpectSamePixels(fitted.Image(), whole.Image());
    }
  }
}

TEST(MagickImage, DecodeToFitFailsAsTheWholeDecodeFails) {
  const Bytes jpeg = test::EncodeAs(MakeGradient(800, 600), "JPEG");
  struct Case {
    const char* name;
    Bytes bytes;
    const char* traced;
  };
  // A null traced means that just the result is checked. "GIF89" is one byte short of a signature,
  // so it is refused before any decoder; the halved JPEG keeps its header and fails later, in its
  // pixel data.
  const Case cases[] = {
      {"no bytes", {}, nullptr},
      {"not a picture", {'G', 'I', 'F', '8', '9'}, kUnsupported},
      {"a JPEG cut in its pixels", Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2)),
       "Caught exception: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TraceCapture trace;
    MagickImage image(test::MakePattern(3, 2));
    EXPECT_FALSE(DecodeImageToFit(image, c.bytes.data(), c.bytes.size(), 100, 75));
    EXPECT_TRUE(image.IsEmpty());
    if (c.traced != nullptr) {
      EXPECT_NE(trace.Text().find(c.traced), std::string::npos) << trace.Text();
    }
  }
}

TEST(MagickImage, DecodeToFitHoldsTheLimitsToTheWholePicture) {
  // Encoded before the limit is lowered, as making the 1600 x 1200 picture, 1,920,000 pixels,
  // would itself exceed 1,000,000. At 1/8 scale it has only 200 x 150 = 30,000, so a check of the
  // reduced size alone would let it through.
  const Bytes jpeg = test::EncodeAs(MakeGradient(1600, 1200), "JPEG");
  // A limit below the whole picture's pixels, above its reduced decode's.
  MagickLib::SetMagickResourceLimit(MagickLib::PixelsResource, 1'000'000);
  // The limit holds for the whole process, so the destructor puts it back for later tests,
  // whichever way this one ends.
  struct Restore {
    ~Restore() { MagickLib::SetMagickResourceLimit(MagickLib::PixelsResource, kMagickMaxImagePixels); }
  } restore;
  test::TraceCapture trace;
  MagickImage image;
  EXPECT_FALSE(DecodeImageToFit(image, jpeg.data(), jpeg.size(), 100, 75));
  EXPECT_TRUE(image.IsEmpty());
  EXPECT_NE(trace.Text().find("limit"), std::string::npos) << trace.Text();
}

TEST(MagickImage, DecodeToFitNeverMakesAllThePixelsOfALargeJpeg) {
  const Bytes jpeg = test::EncodeAs(MakeGradient(2400, 1800), "JPEG");
  // The whole picture's pixels, 16 bits a sample.
  const int64 whole = int64{2400} * 1800 * 8;
  // Comes after the encoding, whose own full-size picture would otherwise already be in the peak
  // and hide what the decode adds.
  const bool measured = test::ResetPeakResidentSize();
  const int64 before = test::StatusBytes("VmRSS");
  MagickImage image;
  ASSERT_TRUE(DecodeImageToFit(image, jpeg.data(), jpeg.size(), 150, 150));
  EXPECT_EQ(image.Width(), 150);
  // Placed after the checks of the result, which thus run even where the memory can't be measured.
  if (!measured || before <= 0) GTEST_SKIP() << "peak resident size not measurable here";
  const int64 growth = test::StatusBytes("VmHWM") - before;
  EXPECT_LT(growth, whole / 4) << "peak grew by " << growth << " bytes";
}

TEST(MagickImage, TheModule) {
  RegisterOvImageModule();
  XTarget& module = GetImageModule();
  EXPECT_STREQ(module.GetName(), "Orvo/Core/ovImage");
  EXPECT_EQ(module.GetdsTarget().numDependencies, 0);
  EXPECT_EQ(module.GetdsTarget().numVersions, 0);
  // The binary form test registers the module too; when both run in one process, a count of one
  // also shows that registering again adds no second entry.
  ASSERT_EQ(module.GetClassRegistry().size(), 1u);
  EXPECT_EQ(module.GetClassRegistry()[0], ReflectedClassRegistry::Find("orvo::MagickImage"));
  EXPECT_EQ(&GetImageModule(), &module);

}

TEST(MagickImage, ShutDownStopsTheObjectRuntimeOnce) {
  // In this style the child starts the test program afresh and does not just fork a process that
  // may already have several threads. The child's exit code names the failed step: 1 for no thread
  // pool before the shutdown, 2 for a pool still there after the first call, 3 for one present
  // after the second.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The shutdown is for the whole process and for good: it runs in a child
  // process, so that the cases after it (and this one run again) still have
  // the object runtime.
  EXPECT_EXIT(
      {
        RegisterOvImageModule();
        int code = GetTheThreadPool() != nullptr ? 0 : 1;
        ShutDownImageModule();
        if (code == 0 && GetTheThreadPool() != nullptr) code = 2;
        ShutDownImageModule();  // a second call does nothing
        if (code == 0 && GetTheThreadPool() != nullptr) code = 3;
        std::exit(code);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orvo
