// Image decoding on Leptonica: every format it reads (PNG, JPEG, TIFF, GIF,
// WebP, BMP, PNM, JPEG 2000, its own SPIX), first frame or page only, stored
// orientation.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "platform/image_decoding.h"
#include "platform/linux/leptonica_image.h"
#include "platform/linux/quiet_standard_error.h"

namespace tarnwick::ocr {
namespace {

// Width times height, saturating instead of wrapping.
std::uint64_t area(std::uint64_t width, std::uint64_t height) {
  if (width != 0 && height > UINT64_MAX / width) return UINT64_MAX;
  return width * height;
}

std::uint32_t readLittleEndian(std::span<const std::byte> data, std::size_t offset,
                               std::size_t length) {
  std::uint32_t value = 0;
  for (std::size_t i = length; i-- > 0;) {
    value = (value << 8) | std::to_integer<std::uint32_t>(data[offset + i]);
  }
  return value;
}

using Bytes = std::vector<std::byte>;

const l_uint8* asBytes(std::span<const std::byte> data) {
  return reinterpret_cast<const l_uint8*>(data.data());
}

void silenceLeptonica() { setMsgSeverity(L_SEVERITY_NONE); }

// Leptonica's format sniffing reads a fixed-size prefix whatever the buffer's
// length, so it is given a zero-padded copy of the first bytes.
l_int32 formatOf(std::span<const std::byte> data) {
  std::array<l_uint8, 64> prefix{};
  std::memcpy(prefix.data(), data.data(), std::min(prefix.size(), data.size()));
  l_int32 format = IFF_UNKNOWN;
  if (findFileFormatBuffer(prefix.data(), &format) != 0) return IFF_UNKNOWN;
  return format;
}

// BMP: a 14-byte file header, then the DIB header whose first field is its
// own size; the 12-byte OS/2 form has 16-bit dimensions, the others 32-bit
// signed ones (a negative height marks a top-down image).
std::optional<std::uint64_t> bmpPixelCount(std::span<const std::byte> data) {
  if (data.size() < 26) return std::nullopt;
  const std::uint32_t dibSize = readLittleEndian(data, 14, 4);
  if (dibSize == 12) return area(readLittleEndian(data, 18, 2), readLittleEndian(data, 20, 2));
  const auto width = static_cast<std::int32_t>(readLittleEndian(data, 18, 4));
  const auto height = static_cast<std::int32_t>(readLittleEndian(data, 22, 4));
  auto magnitude = [](std::int32_t v) {
    return v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(static_cast<std::int64_t>(v))
                 : static_cast<std::uint64_t>(v);
  };
  return area(magnitude(width), magnitude(height));
}

// Skips a chain of GIF data sub-blocks starting at `offset`; none when the
// chain runs past the end.
std::optional<std::size_t> skipGifSubBlocks(std::span<const std::byte> data, std::size_t offset) {
  while (offset < data.size()) {
    const std::size_t length = std::to_integer<std::size_t>(data[offset]);
    offset += 1 + length;
    if (length == 0) return offset;
  }
  return std::nullopt;
}

std::size_t gifColorTableSize(std::byte flags) {
  const auto packed = std::to_integer<unsigned>(flags);
  return (packed & 0x80) ? 3u * (2u << (packed & 0x07)) : 0u;
}

// GIF: the decoder under Leptonica allocates a raster for every frame in the
// file before Leptonica keeps the first one, so the logical screen and the
// sum of all frames' areas both count.
std::optional<std::uint64_t> gifPixelCount(std::span<const std::byte> data) {
  if (data.size() < 13) return std::nullopt;
  const std::uint64_t screen = area(readLittleEndian(data, 6, 2), readLittleEndian(data, 8, 2));
  std::uint64_t frames = 0;
  std::size_t offset = 13 + gifColorTableSize(data[10]);
  while (offset < data.size()) {
    const auto introducer = std::to_integer<unsigned>(data[offset]);
    if (introducer == 0x21 && offset + 2 <= data.size()) {  // extension: label, sub-blocks
      const auto next = skipGifSubBlocks(data, offset + 2);
      if (!next) break;
      offset = *next;
    } else if (introducer == 0x2C && offset + 10 <= data.size()) {  // image descriptor
      frames += area(readLittleEndian(data, offset + 5, 2), readLittleEndian(data, offset + 7, 2));
      offset += 10 + gifColorTableSize(data[offset + 9]) + 1;  // + LZW minimum code size
      const auto next = skipGifSubBlocks(data, offset);
      if (!next) break;
      offset = *next;
    } else {
      break;  // trailer, or damage the decoder will report itself
    }
  }
  return std::max(screen, frames);
}

// The TIFF's first directory with its Orientation tag (274) set to 1, "stored
// order", or none when the file has no such tag or it is already 1.
// Leptonica applies the tag while reading; every other format it reads
// ignores orientation metadata, and the helper wants stored order for all.
std::optional<Bytes> tiffInStoredOrientation(std::span<const std::byte> data) {
  constexpr std::uint32_t kOrientationTag = 274;
  constexpr std::uint32_t kShortType = 3;
  if (data.size() < 8) return std::nullopt;
  const bool bigEndian = data[0] == std::byte{'M'};
  auto read = [&](std::size_t offset, std::size_t length) -> std::uint32_t {
    if (!bigEndian) return readLittleEndian(data, offset, length);
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < length; ++i) {
      value = (value << 8) | std::to_integer<std::uint32_t>(data[offset + i]);
    }
    return value;
  };
  constexpr std::uint32_t kClassicTiffMagic = 42;  // BigTIFF has other offsets
  if (read(2, 2) != kClassicTiffMagic) return std::nullopt;
  const std::size_t directory = read(4, 4);
  if (directory + 2 > data.size()) return std::nullopt;
  const std::size_t entries = read(directory, 2);
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t entry = directory + 2 + 12 * i;
    if (entry + 12 > data.size()) return std::nullopt;
    if (read(entry, 2) != kOrientationTag) continue;
    if (read(entry + 2, 2) != kShortType || read(entry + 8, 2) == 1) return std::nullopt;
    Bytes copy(data.begin(), data.end());
    const std::size_t value = entry + 8;  // a SHORT sits in the value field's first two bytes
    copy[value] = std::byte{bigEndian ? std::uint8_t{0} : std::uint8_t{1}};
    copy[value + 1] = std::byte{bigEndian ? std::uint8_t{1} : std::uint8_t{0}};
    return copy;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> announcedPixelCount(std::span<const std::byte> data) {
  silenceLeptonica();
  if (data.empty()) return std::nullopt;
  const l_int32 format = formatOf(data);
  if (format == IFF_BMP) return bmpPixelCount(data);
  if (format == IFF_GIF) return gifPixelCount(data);
  // For every other format Leptonica reads only the header here.
  l_int32 headerFormat = 0, width = 0, height = 0, bitsPerSample = 0, samplesPerPixel = 0;
  l_int32 hasColormap = 0;
  if (pixReadHeaderMem(asBytes(data), data.size(), &headerFormat, &width, &height, &bitsPerSample,
                       &samplesPerPixel, &hasColormap) != 0 ||
      width <= 0 || height <= 0) {
    return std::nullopt;
  }
  return area(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
}

std::optional<ImageSource> ImageSource::create(std::span<const std::byte> data) {
  silenceLeptonica();
  if (data.empty() || formatOf(data) == IFF_UNKNOWN) return std::nullopt;
  return ImageSource(data);
}

std::optional<Image> ImageSource::firstImage() const {
  silenceLeptonica();
  QuietStandardError quiet;  // libpng and libjpeg print their own warnings
  const auto pixelCount = announcedPixelCount(data_);
  if (!pixelCount || *pixelCount > kMaxDecodedPixels) return std::nullopt;
  // pixReadMem takes the first page of a TIFF and the first frame of a GIF.
  std::optional<Bytes> unrotated;
  if (L_FORMAT_IS_TIFF(formatOf(data_))) unrotated = tiffInStoredOrientation(data_);
  const std::span<const std::byte> pixels =
      unrotated ? std::span<const std::byte>(*unrotated) : data_;
  PIX* pix = pixReadMem(asBytes(pixels), pixels.size());
  if (pix == nullptr) return std::nullopt;
  auto native = std::make_shared<const NativeImage>(pix);
  return Image(native, static_cast<std::size_t>(pixGetWidth(pix)),
               static_cast<std::size_t>(pixGetHeight(pix)));
}

RgbImage rgbPixelsOf(const NativeImage& image) {
  PIX* source = image.pix;
  const bool withAlpha = pixGetDepth(source) == 32 && pixGetSpp(source) == 4;
  PIX* rgb = pixGetDepth(source) == 32 ? pixClone(source) : pixConvertTo32(source);
  if (rgb == nullptr) throw std::bad_alloc();
  RgbImage pixels;
  pixels.width = pixGetWidth(rgb);
  pixels.height = pixGetHeight(rgb);
  try {
    pixels.pixels.resize(static_cast<std::size_t>(pixels.width) * pixels.height * 3);
  } catch (...) {
    pixDestroy(&rgb);
    throw;
  }
  std::uint8_t* out = pixels.pixels.data();
  for (l_int32 y = 0; y < pixels.height; ++y) {
    const l_uint32* row = pixGetData(rgb) + y * pixGetWpl(rgb);
    for (l_int32 x = 0; x < pixels.width; ++x) {
      l_int32 red = 0, green = 0, blue = 0, alpha = 255;
      extractRGBAValues(row[x], &red, &green, &blue, &alpha);
      if (!withAlpha) alpha = 255;
      const auto onWhite = [alpha](l_int32 value) {
        return static_cast<std::uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
      };
      *out++ = onWhite(red);
      *out++ = onWhite(green);
      *out++ = onWhite(blue);
    }
  }
  pixDestroy(&rgb);
  return pixels;
}

}  // namespace tarnwick::ocr
