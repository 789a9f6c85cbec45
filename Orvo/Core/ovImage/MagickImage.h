// Images through GraphicsMagick: the reflected image value `MagickImage`,
// the encoding of an image into the bytes of an image file and back, reading
// image files, and scaling.
//
// Every image that comes from outside (a file, a peer, a store) is decoded
// on one guarded path: its first bytes must announce one of the formats of
// `ImageFormat`, and only that format's decoder sees the bytes; the limits set
// where GraphicsMagick is initialised (ovModel/GraphicsMagick.h) refuse
// pictures too large before their pixels are allocated.
//
// GraphicsMagick's headers stay out of this one: code that works on the
// pixels includes <Magick++.h> itself and uses `MagickImage::Image()`.
#pragma once

#include <cstddef>
#include <optional>

#include "ovUtils/Archive.h"
#include "ovUtils/BasicTypes.h"
#include "ovUtils/xstring.h"
#include "ovUtils/xvector.h"

namespace Magick {
class Image;
}

namespace orvo {

class MImageRodObject;

// One GraphicsMagick image. Copies share the pixels until one of them is
// changed, as GraphicsMagick's own image handles do. The default is an empty
// image (no columns, no rows).
class MagickImage {
 public:
  MagickImage();
  explicit MagickImage(const Magick::Image& image);
  MagickImage(const MagickImage& other);
  MagickImage& operator=(const MagickImage& other);
  ~MagickImage();

  Magick::Image& Image();
  const Magick::Image& Image() const;

  int32 Width() const;
  int32 Height() const;
  // No columns or no rows.
  bool IsEmpty() const;

 private:
  // The Magick::Image itself (a handle of two words), kept in place so that
  // this header needs no GraphicsMagick header; the source checks the size.
  alignas(8) unsigned char storage_[16];
};

// The formats that images from outside may have, known by their first bytes.
enum class ImageFormat { Png, Jpeg, Gif, Bmp, Tiff, Ico };

// The format whose signature the bytes begin with, if any of them.
std::optional<ImageFormat> SniffImageFormat(const octet* data, std::size_t size);
// GraphicsMagick's name of the format's decoder ("PNG", "JPEG", ...).
const char* GetImageFormatName(ImageFormat format);

// Writes the image into the bytes of an image file in its current format (the
// one it was read in, unless a caller set another), 8 bits a sample. False,
// with `bytes` empty, for an image without columns or rows or when
// GraphicsMagick fails (traced as "Caught exception: " and its text).
bool EncodeImageToBytes(MagickImage image, xvector<octet>& bytes);

// Reads an image from the bytes of an image file of one of the formats of
// `ImageFormat`. Empty bytes make the image empty and give false. Bytes of
// any other format, or that fail to decode, give false with one trace line
// "Caught exception: " and the reason, and leave the image empty. Damaged
// data that the decoder only warns about (a JPEG that ends early, whose
// missing rows it would fill with grey) fail too.
bool DecodeImageFromBytes(MagickImage& image, const xvector<octet>& bytes);
bool DecodeImageFromBytes(MagickImage& image, const octet* data, std::size_t size);

// As DecodeImageFromBytes, with the decoder of `format` alone, whatever the
// bytes begin with.
bool DecodeImageAs(MagickImage& image, const octet* data, std::size_t size, ImageFormat format);

// Decodes as DecodeImageFromBytes, then zooms the picture to fit within
// width x height as ResizeMagickImage does: the same outcome, traces and
// size. A JPEG is decoded at the smallest of its decoder's reduced scales
// (M/8 of each side) that is still at least width x height, so a large
// photograph shown small never has all its pixels made (its pixels differ a
// little from the whole decode's); the limits of the guarded path still
// hold for its whole size. Other formats, and a box below 1 pixel, are
// decoded whole. GraphicsMagick's errors in the zoom pass.
bool DecodeImageToFit(MagickImage& image, const octet* data, std::size_t size, int32 width, int32 height);

// Reads the image file at `path` on the same guarded path. A failure is
// traced ("Caught exception: " and the text) and raises MagickException with
// GraphicsMagick's text (or ours for a format that is not accepted, a file
// that is not a regular file, or one larger than kMaxImageFileBytes, which
// is refused before any of it is read); the image is then left as it was.
// The path is a plain file name: no format prefix, frame suffix or pipe of
// GraphicsMagick's file-name syntax applies.
void ReadImageFromFile(MagickImage& image, const xstring& path);
// The largest image file read: the largest picture the limits admit (40
// million pixels) stored without compression at 16 bits a sample with
// alpha is 320 MB.
inline constexpr int64 kMaxImageFileBytes = int64{384} << 20;

// GraphicsMagick parallelises some of its work (a zoom's rows, ...) with
// OpenMP, each thread with a team of its own as large as the processors the
// process may use. On a worker of a thread pool, whose workers are the
// parallelism already, that team would over-subscribe the processors (a
// pool of n workers with n teams) and spin between the regions. For the
// guard's lifetime, GraphicsMagick's work on the calling thread runs on that
// thread alone; the thread's setting before is restored at its end.
class OneImageThreadHere {
 public:
  OneImageThreadHere();
  ~OneImageThreadHere();
  OneImageThreadHere(const OneImageThreadHere&) = delete;
  OneImageThreadHere& operator=(const OneImageThreadHere&) = delete;

 private:
  int previous_;
};

// Scales the image down, keeping its aspect ratio, to fit within
// maxWidth x maxHeight; never enlarges it. GraphicsMagick's errors pass.
void ShrinkImageToFit(MagickImage& image, int32 maxWidth, int32 maxHeight);

// Zooms the image to fit within width x height, keeping its aspect ratio
// (so it may come out smaller in one direction). GraphicsMagick's errors pass.
void ResizeMagickImage(MagickImage& image, int32 width, int32 height);

// Encodes the image as EncodeImageToBytes does and, on success, assigns the
// bytes to the object's Img field as a model write (reported, replicated and
// observed like any other) and returns true; otherwise returns false and
// leaves the object as it was.
bool SetImageRodData(MagickImage image, MImageRodObject& object);

// The picture of an image object, decoded from its Img bytes as
// DecodeImageFromBytes does; empty when there is no object or its bytes do
// not decode (traced by the decoder).
MagickImage DecodeImageObject(const MImageRodObject* object);

// The value's binary form: a compact byte count and the image encoded as by
// EncodeImageToBytes; an empty image (or one that fails to encode, traced) is
// a compact 0. Reading decodes on the guarded path; a decoding failure is
// traced and leaves the image empty, and the position still moves past the
// bytes. A count beyond the bytes left raises EndOfStreamException.
void SerialiseValue(Archive& ar, const MagickImage& v);
InputArchive DeserialiseValue(InputArchive in, MagickImage& v);

}  // namespace orvo
