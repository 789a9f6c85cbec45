#include "ovImage/MagickImage.h"

#include <Magick++.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <omp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ovModel/GraphicsMagick.h"
#include "ovModel/gen/ImageBlob.h"
#include "ovModel/gen/MImageRodObject.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Trace.h"

namespace orvo {

static_assert(sizeof(Magick::Image) <= sizeof(MagickImage) && alignof(Magick::Image) <= 8,
              "MagickImage keeps a Magick::Image in place");

MagickImage::MagickImage() {
  InitialiseGraphicsMagick();
  new (storage_) Magick::Image();
}

MagickImage::MagickImage(const Magick::Image& image) {
  InitialiseGraphicsMagick();
  new (storage_) Magick::Image(image);
}

MagickImage::MagickImage(const MagickImage& other) { new (storage_) Magick::Image(other.Image()); }

MagickImage& MagickImage::operator=(const MagickImage& other) {
  Image() = other.Image();
  return *this;
}

MagickImage::~MagickImage() { Image().~Image(); }

Magick::Image& MagickImage::Image() { return *std::launder(reinterpret_cast<Magick::Image*>(storage_)); }
const Magick::Image& MagickImage::Image() const {
  return *std::launder(reinterpret_cast<const Magick::Image*>(storage_));
}

int32 MagickImage::Width() const { return static_cast<int32>(Image().columns()); }
int32 MagickImage::Height() const { return static_cast<int32>(Image().rows()); }
bool MagickImage::IsEmpty() const { return Image().columns() == 0 || Image().rows() == 0; }

namespace {

struct Signature {
  ImageFormat format;
  const char* bytes;
  std::size_t size;
};

// The signatures of the accepted formats, as the image-open dialog lists them.
constexpr Signature kSignatures[] = {
    {ImageFormat::Png, "\x89PNG\r\n\x1a\n", 8},
    {ImageFormat::Jpeg, "\xFF\xD8\xFF", 3},
    {ImageFormat::Gif, "GIF87a", 6},
    {ImageFormat::Gif, "GIF89a", 6},
    {ImageFormat::Bmp, "BM", 2},
    {ImageFormat::Tiff, "II*\0", 4},
    {ImageFormat::Tiff, "MM\0*", 4},
    {ImageFormat::Ico, "\0\0\1\0", 4},
};

constexpr const char* kUnsupportedFormat = "Unsupported image format (not PNG, JPEG, GIF, BMP, TIFF or ICO)";

void TraceCaught(const char* text) {
  Tracer t;
  t << "Caught exception: " << text << '\n';
}

// Owns the result of a GraphicsMagick C call.
struct ImageListDeleter {
  void operator()(MagickLib::Image* image) const { MagickLib::DestroyImageList(image); }
};
struct ImageInfoDeleter {
  void operator()(MagickLib::ImageInfo* info) const { MagickLib::DestroyImageInfo(info); }
};

class ExceptionInfoHolder {
 public:
  ExceptionInfoHolder() { MagickLib::GetExceptionInfo(&info_); }
  ~ExceptionInfoHolder() { MagickLib::DestroyExceptionInfo(&info_); }
  ExceptionInfoHolder(const ExceptionInfoHolder&) = delete;
  ExceptionInfoHolder& operator=(const ExceptionInfoHolder&) = delete;
  MagickLib::ExceptionInfo* Get() { return &info_; }
  bool IsError() const { return info_.severity >= MagickLib::ErrorException; }
  // The decoder met damaged data and went on (a file that ends early).
  bool IsCorruptImage() const { return info_.severity == MagickLib::CorruptImageWarning; }
  // Raises the error as Magick++ would, with GraphicsMagick's text.
  [[noreturn]] void Throw() {
    Magick::throwException(info_);
    // An error that Magick++ did not raise (none is recorded): still one.
    throw Magick::ErrorUndefined("Unknown error");
  }

 private:
  MagickLib::ExceptionInfo info_;
};

// How a picture is read: whole, its header alone (`ping`: the size and no
// pixels), or at a scale reduced down to at least minWidth x minHeight (a
// hint that only the JPEG decoder takes).
struct ReadOptions {
  bool ping = false;
  int32 minWidth = 0;
  int32 minHeight = 0;
};

// Reads the first frame of the bytes with the decoder of `format` alone: the
// format is affirmed, so GraphicsMagick does not look at the bytes to choose
// another decoder. Warnings are not failures, but for damaged data: an image
// the decoder completed with made-up pixels is no image. Raises
// Magick::Exception.
Magick::Image ReadWithDecoder(const void* data, std::size_t size, ImageFormat format, const ReadOptions& options = {}) {
  InitialiseGraphicsMagick();
  std::unique_ptr<MagickLib::ImageInfo, ImageInfoDeleter> info(MagickLib::CloneImageInfo(nullptr));
  const char* name = GetImageFormatName(format);
  std::snprintf(info->filename, sizeof info->filename, "%s:", name);
  std::snprintf(info->magick, sizeof info->magick, "%s", name);
  info->affirm = MagickTrue;
  // Only the first frame is kept, so no other is decoded.
  info->subimage = 0;
  info->subrange = 1;
  if (options.ping) info->ping = MagickTrue;
  if (options.minWidth > 0 && options.minHeight > 0) {
    char hint[32];
    std::snprintf(hint, sizeof hint, "%dx%d", options.minWidth, options.minHeight);
    MagickLib::CloneString(&info->size, hint);
  }
  ExceptionInfoHolder exception;
  std::unique_ptr<MagickLib::Image, ImageListDeleter> image(
      MagickLib::BlobToImage(info.get(), data, size, exception.Get()));
  if (exception.IsError() || exception.IsCorruptImage() || !image) exception.Throw();
  if (image->next) {
    MagickLib::DestroyImageList(image->next);
    image->next = nullptr;
  }
  return Magick::Image(image.release());
}

// Decodes bytes of the format their signature announces. Raises
// Magick::Exception, for bytes of no accepted format too.
Magick::Image ReadGuarded(const void* data, std::size_t size) {
  const auto format = SniffImageFormat(static_cast<const octet*>(data), size);
  if (!format) throw Magick::ErrorMissingDelegate(kUnsupportedFormat);
  return ReadWithDecoder(data, size, *format);
}

// Sets the image to what `read` decodes; a failure is traced and leaves the
// image empty.
template <class Read>
bool DecodeCaught(MagickImage& image, Read read) {
  try {
    image.Image() = read();
    return true;
  } catch (const Magick::Exception& e) {
    image = MagickImage();
    TraceCaught(e.what());
  }
  return false;
}

}  // namespace

std::optional<ImageFormat> SniffImageFormat(const octet* data, std::size_t size) {
  for (const Signature& s : kSignatures)
    if (size >= s.size && std::memcmp(data, s.bytes, s.size) == 0) return s.format;
  return std::nullopt;
}

const char* GetImageFormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return "PNG";
    case ImageFormat::Jpeg: return "JPEG";
    case ImageFormat::Gif: return "GIF";
    case ImageFormat::Bmp: return "BMP";
    case ImageFormat::Tiff: return "TIFF";
    case ImageFormat::Ico: return "ICO";
  }
  return "";
}

bool EncodeImageToBytes(MagickImage image, xvector<octet>& bytes) {
  bytes.Clear();
  if (image.IsEmpty()) return false;
  try {
    Magick::Image& im = image.Image();
    // Asked for a format it can't write (icons), GraphicsMagick fails but
    // keeps its output buffer: such a format never reaches it.
    const std::string format = im.magick();
    ExceptionInfoHolder exception;
    const MagickLib::MagickInfo* coder =
        format.empty() ? nullptr : MagickLib::GetMagickInfo(format.c_str(), exception.Get());
    if (!coder || !coder->encoder)
      throw Magick::ErrorMissingDelegate("No encode delegate for this image format (" + format + ")");
    // This build keeps 16 bits a sample: without this, PNGs would be written
    // with 16-bit samples.
    if (im.depth() != 8) im.depth(8);
    Magick::Blob blob;
    im.write(&blob);
    if (blob.length() > static_cast<std::size_t>(std::numeric_limits<ssize32>::max()))
      throw Magick::ErrorResourceLimit("Encoded image larger than 2 GB");
    bytes.Resize(static_cast<ssize32>(blob.length()));
    if (blob.length() != 0) std::memcpy(bytes.Data(), blob.data(), blob.length());
    return true;
  } catch (const Magick::Exception& e) {
    bytes.Clear();
    TraceCaught(e.what());
  }
  return false;
}

bool DecodeImageFromBytes(MagickImage& image, const xvector<octet>& bytes) {
  return DecodeImageFromBytes(image, bytes.Data(), static_cast<std::size_t>(bytes.Count()));
}

bool DecodeImageFromBytes(MagickImage& image, const octet* data, std::size_t size) {
  if (size == 0) {
    image = MagickImage();
    return false;
  }
  return DecodeCaught(image, [&] { return ReadGuarded(data, size); });
}

bool DecodeImageAs(MagickImage& image, const octet* data, std::size_t size, ImageFormat format) {
  return DecodeCaught(image, [&] { return ReadWithDecoder(data, size, format); });
}

bool DecodeImageToFit(MagickImage& image, const octet* data, std::size_t size, int32 width, int32 height) {
  const std::optional<ImageFormat> format = size == 0 ? std::nullopt : SniffImageFormat(data, size);
  if (format != ImageFormat::Jpeg || width < 1 || height < 1) {
    if (!DecodeImageFromBytes(image, data, size)) return false;
    if (!image.IsEmpty()) ResizeMagickImage(image, width, height);
    return true;
  }
  unsigned long w = 0;
  unsigned long h = 0;
  const bool decoded = DecodeCaught(image, [&] {
    // The header first: the limits hold for the whole picture, which the
    // reduced decode checks no more, and its size is what the zoom is
    // computed from, as it would be from the whole decode's.
    const Magick::Image header = ReadWithDecoder(data, size, ImageFormat::Jpeg, ReadOptions{.ping = true});
    w = header.columns();
    h = header.rows();
    long x = 0;
    long y = 0;
    const std::string box = std::to_string(width) + "x" + std::to_string(height);
    MagickLib::GetMagickGeometry(box.c_str(), &x, &y, &w, &h);
    // Only a shrink is a reduced decode: asked for more than the whole
    // picture, the decoder would enlarge it.
    if (w >= header.columns() || h >= header.rows()) return ReadWithDecoder(data, size, ImageFormat::Jpeg);
    return ReadWithDecoder(data, size, ImageFormat::Jpeg,
                           ReadOptions{.minWidth = static_cast<int32>(std::max(w, 1ul)),
                                       .minHeight = static_cast<int32>(std::max(h, 1ul))});
  });
  if (!decoded || image.IsEmpty()) return decoded;
  // Exactly that size: the reduced picture's sides are rounded up, so its
  // own aspect ratio may be off by a pixel.
  Magick::Geometry exact(static_cast<unsigned>(w), static_cast<unsigned>(h));
  exact.aspect(true);
  image.Image().zoom(exact);
  return true;
}

OneImageThreadHere::OneImageThreadHere() : previous_(omp_get_max_threads()) { omp_set_num_threads(1); }

OneImageThreadHere::~OneImageThreadHere() { omp_set_num_threads(previous_); }

namespace {

// Raises the failure to read the file `name`: "<reason> (<name>): <the
// system's text>".
[[noreturn]] void ThrowFileError(const char* reason, const std::string& name, int error) {
  throw Magick::ErrorBlob(std::string(reason) + " (" + name + "): " + std::strerror(error));
}

// The bytes of the regular file `name`, read by plain system calls (none of
// GraphicsMagick's file-name syntax applies), its size checked before any
// byte is read.
std::vector<octet> ReadImageFileBytes(const std::string& name) {
  if (name.find('\0') != std::string::npos) ThrowFileError("Unable to open file", name, ENOENT);
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) ThrowFileError("Unable to open file", name, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat status{};
  if (::fstat(fd, &status) != 0) ThrowFileError("Unable to open file", name, errno);
  if (!S_ISREG(status.st_mode))
    ThrowFileError("Unable to open file", name, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
  if (status.st_size > kMaxImageFileBytes)
    throw Magick::ErrorResourceLimit("Image file too large (" + std::to_string(status.st_size) + " bytes, at most " +
                                     std::to_string(kMaxImageFileBytes) + "): " + name);
  std::vector<octet> bytes(static_cast<std::size_t>(status.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowFileError("Unable to read file", name, errno);
    if (n == 0) break;  // the file shrank meanwhile
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace

void ReadImageFromFile(MagickImage& image, const xstring& path) {
  try {
    InitialiseGraphicsMagick();
    const std::string name(path.Data(), static_cast<std::size_t>(path.Length()));
    const std::vector<octet> bytes = ReadImageFileBytes(name);
    image.Image() = ReadGuarded(bytes.data(), bytes.size());
  } catch (const Magick::Exception& e) {
    TraceCaught(e.what());
    throw MagickException(e.what());
  }
}

void ShrinkImageToFit(MagickImage& image, int32 maxWidth, int32 maxHeight) {
  int32 w = image.Width();
  int32 h = image.Height();
  // An empty image has nothing to fit (and the ratios below would divide by 0).
  if (w <= 0 || h <= 0) return;
  bool scaled = false;
  // Products in 64 bits: maxWidth * h can pass 2^31.
  if (maxWidth < w) {
    h = static_cast<int32>(int64{maxWidth} * h / w);
    w = maxWidth;
    scaled = true;
  }
  if (maxHeight < h) {
    w = static_cast<int32>(int64{maxHeight} * w / h);
    h = maxHeight;
  } else if (!scaled) {
    return;
  }
  image.Image().zoom(Magick::Geometry(static_cast<unsigned>(w), static_cast<unsigned>(h)));
}

void ResizeMagickImage(MagickImage& image, int32 width, int32 height) {
  image.Image().zoom(Magick::Geometry(static_cast<unsigned>(width), static_cast<unsigned>(height)));
}

void SerialiseValue(Archive& ar, const MagickImage& v) {
  xvector<octet> bytes;
  if (!v.IsEmpty()) EncodeImageToBytes(v, bytes);
  ar.WriteCompactUInt32(static_cast<uint32>(bytes.Count()));
  ar.WriteBuffer(bytes.Data(), static_cast<std::size_t>(bytes.Count()));
}

bool SetImageRodData(MagickImage image, MImageRodObject& object) {
  ImageBlob blob;
  if (!EncodeImageToBytes(std::move(image), blob.Bytes)) return false;
  object.SetImg(blob);
  return true;
}

MagickImage DecodeImageObject(const MImageRodObject* object) {
  MagickImage image;
  if (object != nullptr) DecodeImageFromBytes(image, object->GetImg().Bytes);
  return image;
}

InputArchive DeserialiseValue(InputArchive in, MagickImage& v) {
  uint32 n = 0;
  in = DecodeCount(in, n);
  if (n == 0) {
    v = MagickImage();
  } else {
    DecodeImageFromBytes(v, in.GetCursor(), n);
  }
  return in.Skip(n);
}

}  // namespace orvo
