// The Leptonica decoder on real files of every format it writes, on damaged
// files, and on headers that announce more pixels than the helper decodes.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/image_decoding.h"
#include "platform/linux/leptonica_image.h"

namespace tarnwick::ocr {
namespace {

using Bytes = std::vector<std::byte>;

// Width and height differ, so a decoder that swapped them or applied a quarter turn would give 23
// x 37 and fail the size checks. Their product is 851 pixels.
constexpr int kWidth = 37;
constexpr int kHeight = 23;

// Takes ownership of a buffer allocated by Leptonica: the bytes are copied out and the buffer goes
// back through Leptonica's own allocator, so the caller must not use data afterwards.
Bytes toBytes(l_uint8* data, size_t size) {
  Bytes bytes(size);
  std::memcpy(bytes.data(), data, size);
  lept_free(data);
  return bytes;
}

// Goes by the string's length and not by a terminator, so text with embedded NUL characters keeps
// its full size.
Bytes toBytes(const std::string& text) {
  Bytes bytes;
  for (char c : text) bytes.push_back(static_cast<std::byte>(c));
  return bytes;
}

// A small grey test card with a dark bar, so codecs have something to keep.
PIX* testCard(int width = kWidth, int height = kHeight) {
  // The caller owns the returned PIX. At the default size the bar is 18 x 7 pixels (37 / 2 and 23
  // / 3, rounded down), starting at (2, 2).
  PIX* pix = pixCreate(width, height, 32);
  pixSetAllArbitrary(pix, 0xf0f0f000);
  pixRasterop(pix, 2, 2, width / 2, height / 3, PIX_CLR, nullptr, 0, 0);
  return pix;
}

// Consumes pix when one is given, so a caller can pass testCard(300, 200) directly and must not
// destroy it. An empty result means that Leptonica could not write the format.
Bytes encoded(l_int32 format, PIX* pix = nullptr) {
  PIX* card = pix != nullptr ? pix : testCard();
  // Either branch yields a reference of its own, a new 8-bit image or a clone that raises the
  // reference count, so input and card are each destroyed once below.
  PIX* input = (format == IFF_GIF || format == IFF_PNM) ? pixConvertTo8(card, 0) : pixClone(card);
  l_uint8* data = nullptr;
  size_t size = 0;
  const l_int32 failed = pixWriteMem(&data, &size, input, format);
  pixDestroy(&input);
  pixDestroy(&card);
  if (failed != 0) return {};
  return toBytes(data, size);
}

// Folds both refusals into an empty result: create() not recognizing the format, and firstImage()
// rejecting the announced size or failing to decode. Tests that must tell them apart call the two
// steps themselves.
std::optional<Image> decode(const Bytes& bytes) {
  auto source = ImageSource::create(bytes);
  if (!source) return std::nullopt;
  return source->firstImage();
}

// GoogleTest finds PrintTo by argument-dependent lookup and prints the name in failure messages
// instead of the struct's raw bytes.
struct FormatCase {
  const char* name;
  l_int32 format;
  friend void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }
};

class EveryFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(EveryFormat, DecodesToTheStoredSize) {
  const Bytes bytes = encoded(GetParam().format);
  // Stops here when this Leptonica build lacks the codec, so that is not mistaken for a decoding
  // failure.
  ASSERT_FALSE(bytes.empty()) << "Leptonica cannot write " << GetParam().name << " here";
  // Expects 851 from the header alone. For GIF the screen and the single frame have the same area,
  // and the larger of the two is taken, not their sum.
  EXPECT_EQ(announcedPixelCount(bytes), std::uint64_t{kWidth} * kHeight);
  const auto image = decode(bytes);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width(), std::size_t{kWidth});
  EXPECT_EQ(image->height(), std::size_t{kHeight});
  EXPECT_NE(image->native().pix, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat,
                         ::testing::Values(FormatCase{"png", IFF_PNG},
                                           FormatCase{"jpeg", IFF_JFIF_JPEG},
                                           FormatCase{"tiff", IFF_TIFF_ZIP},
                                           FormatCase{"gif", IFF_GIF}, FormatCase{"webp", IFF_WEBP},
                                           FormatCase{"bmp", IFF_BMP}, FormatCase{"pnm", IFF_PNM}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LeptonicaDecoder, TakesTheFirstPageOfATiff) {
  // A writable array, because mkstemp replaces the X characters in place with the name it picked.
  char path[] = "/tmp/tarnwick-ocr-pages-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  PIX* first = testCard(kWidth, kHeight);
  // The second page has another size, so the dimensions alone show which page was decoded.
  PIX* second = testCard(60, 50);
  pixWriteTiff(path, first, IFF_TIFF_ZIP, "w");
  // Mode "a" appends a further page to the file that "w" has just started, so the order of these
  // two calls decides which page is first.
  pixWriteTiff(path, second, IFF_TIFF_ZIP, "a");
  pixDestroy(&first);
  pixDestroy(&second);
  size_t size = 0;
  l_uint8* data = l_binaryRead(path, &size);
  // The file goes before any check on the image, so a failed assertion leaves nothing behind in
  // /tmp.
  std::remove(path);
  const auto image = decode(toBytes(data, size));
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width(), std::size_t{kWidth});
  EXPECT_EQ(image->height(), std::size_t{kHeight});
}

// An Exif segment saying "rotate 90° clockwise to display" (orientation 6).
Bytes withExifOrientation(const Bytes& jpeg) {
  // The segment length counts its own two bytes but not the marker: 2 + 6 for the Exif name + 8
  // for the TIFF header + 2 + 12 + 4 = 34.
  const unsigned char app1[] = {
      0xFF, 0xE1, 0x00, 0x22, 'E',  'x',  'i',  'f',  0,    0,  // APP1, length 34
      'I',  'I',  0x2A, 0x00, 0x08, 0x00, 0x00, 0x00,           // little-endian TIFF header
      0x01, 0x00,                                               // one IFD entry
      0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00,  // Orientation = 6
      0x00, 0x00, 0x00, 0x00};                                                 // no next IFD
  Bytes result(jpeg.begin(), jpeg.begin() + 2);                                // SOI
  for (unsigned char byte : app1) result.push_back(std::byte{byte});
  result.insert(result.end(), jpeg.begin() + 2, jpeg.end());
  return result;
}

// Applying the Exif tag would turn the image to 23 x 37, so the stored size proves it was ignored.
TEST(LeptonicaDecoder, KeepsTheStoredOrientation) {
  const auto image = decode(withExifOrientation(encoded(IFF_JFIF_JPEG)));
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width(), std::size_t{kWidth});
  EXPECT_EQ(image->height(), std::size_t{kHeight});
}

// An uncompressed 8-bit TIFF, kWidth x kHeight as stored, whose Orientation
// tag asks viewers to rotate it 90 degrees clockwise.
Bytes tiffWithOrientation(std::uint16_t orientation, bool bigEndian) {
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t value;
  };
  constexpr std::uint16_t kShort = 3, kLong = 4;
  // Offset 134, right behind the 8-byte header, the 2-byte entry count, ten 12-byte entries and
  // the 4-byte offset of the next directory. Adding an entry means changing the 10 here and in
  // put(10, 2) below.
  constexpr std::uint32_t kPixelsAt = 8 + 2 + 10 * 12 + 4;
  // TIFF wants directory entries in ascending tag order, so a new one has to go in its sorted
  // place.
  const Entry entries[] = {{256, kShort, kWidth},      {257, kShort, kHeight},
                           {258, kShort, 8},           {259, kShort, 1},
                           {262, kShort, 1},           {273, kLong, kPixelsAt},
                           {274, kShort, orientation}, {277, kShort, 1},
                           {278, kShort, kHeight},     {279, kLong, kWidth * kHeight}};
  Bytes bytes;
  // Appends the low bytes of value in the file's byte order: 42 in two bytes becomes 2A 00 in
  // little-endian and 00 2A in big-endian.
  auto put = [&](std::uint32_t value, int length) {
    for (int i = 0; i < length; ++i) {
      const int shift = bigEndian ? 8 * (length - 1 - i) : 8 * i;
      bytes.push_back(std::byte((value >> shift) & 0xFF));
    }
  };
  bytes.push_back(std::byte{bigEndian ? std::uint8_t{'M'} : std::uint8_t{'I'}});
  bytes.push_back(bytes.back());
  put(42, 2);
  put(8, 4);
  put(10, 2);
  for (const Entry& e : entries) {
    put(e.tag, 2);
    put(e.type, 2);
    put(1, 4);
    // A SHORT fills the first two bytes of the four-byte value field in both byte orders. Written
    // as four bytes in big-endian, it would land in the last two and be read as 0.
    if (e.type == kShort) {
      put(e.value, 2);
      put(0, 2);
    } else {
      put(e.value, 4);
    }
  }
  put(0, 4);
  // Neighbouring pixels differ, so a pixel's value tells where it was stored: the first row starts
  // 0, 1, 2.
  for (int i = 0; i < kWidth * kHeight; ++i) bytes.push_back(std::byte(i % 251));
  return bytes;
}

TEST(LeptonicaDecoder, IgnoresTheTiffOrientationTag) {
  for (bool bigEndian : {false, true}) {
    // Orientation 1 takes the path where the file is decoded unpatched. Orientation 3, a half
    // turn, keeps the dimensions, so only the pixel check below can catch it.
    for (std::uint16_t orientation : {1, 3, 6, 8}) {
      const auto image = decode(tiffWithOrientation(orientation, bigEndian));
      ASSERT_TRUE(image.has_value()) << orientation;
      EXPECT_EQ(image->width(), std::size_t{kWidth}) << orientation;
      EXPECT_EQ(image->height(), std::size_t{kHeight}) << orientation;
      // The first stored pixel stays at the top-left corner.
      l_uint32 value = 0;
      // Pixel (1, 0) is read because its stored value, 1, differs from the initial 0 that a failed
      // read would leave. After a half turn it would hold stored pixel 849, which is 849 % 251 =
      // 96.
      pixGetPixel(image->native().pix, 1, 0, &value);
      EXPECT_EQ(value, 1u) << "orientation " << orientation << (bigEndian ? " MM" : " II");
    }
  }
}

TEST(LeptonicaDecoder, GivesNoSourceForBytesThatAreNoImage) {
  // The empty string is refused before any sniffing, while the single byte relies on the
  // zero-padded prefix that formatOf() hands to Leptonica.
  for (const std::string& text : {std::string(), std::string("x"),
                                  std::string("plain text, no image"), std::string(100, '\0')}) {
    EXPECT_FALSE(ImageSource::create(toBytes(text)).has_value()) << text;
  }
}

TEST(LeptonicaDecoder, GivesNoImageForTruncatedFiles) {
  for (l_int32 format : {IFF_PNG, IFF_JFIF_JPEG, IFF_GIF, IFF_BMP, IFF_WEBP}) {
    Bytes bytes = encoded(format, testCard(300, 200));
    // A BMP cut to 16 bytes is too short for its pixel count to be read. A GIF of 16 bytes still
    // has its 13-byte header and announces a size, so there the refusal has to come from the
    // decoder.
    for (std::size_t keep : {bytes.size() / 2, std::size_t{40}, std::size_t{16}}) {
      Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep));
      EXPECT_FALSE(decode(cut).has_value()) << "format " << format << ", " << keep << " bytes";
    }
  }
}

// Writes nothing to descriptor 2 while decoding damaged files, although
// libpng and libjpeg report such damage there by default.
TEST(LeptonicaDecoder, LeavesStandardErrorAlone) {
  std::FILE* capture = std::tmpfile();
  // Keeps the real standard error so it can be put back before the expectations run; otherwise
  // their messages would go to the capture file.
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(::fileno(capture), STDERR_FILENO);
  for (l_int32 format : {IFF_PNG, IFF_JFIF_JPEG}) {
    Bytes bytes = encoded(format, testCard(300, 200));
    bytes.resize(bytes.size() / 2);
    decode(bytes);
  }
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  EXPECT_EQ(std::ftell(capture), 0L);
  // The libraries write through descriptor 2 and not through this stream, so the file's length,
  // read as the position of its end, shows whether anything arrived.
  std::fseek(capture, 0, SEEK_END);
  EXPECT_EQ(std::ftell(capture), 0L);
  std::fclose(capture);
}

void putBigEndian16(Bytes& bytes, std::size_t offset, unsigned value) {
  bytes[offset] = std::byte(value >> 8);
  bytes[offset + 1] = std::byte(value & 0xFF);
}

// A negative number passed as unsigned keeps its two's complement bytes: -20000 is stored as E0 B1
// FF FF.
void putLittleEndian32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = std::byte((value >> (8 * i)) & 0xFF);
}

// The JPEG with its frame header announcing width x height.
Bytes jpegAnnouncing(unsigned width, unsigned height) {
  Bytes jpeg = encoded(IFF_JFIF_JPEG);
  // Looks for the baseline frame header, FF C0. Behind the marker come a 2-byte length and a
  // 1-byte precision, which puts the height at i + 5 and the width at i + 7. The loop bound keeps
  // the last byte written, i + 8, inside the file.
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == std::byte{0xFF} && jpeg[i + 1] == std::byte{0xC0}) {
      putBigEndian16(jpeg, i + 5, height);
      putBigEndian16(jpeg, i + 7, width);
      return jpeg;
    }
  }
  return {};
}

Bytes pngAnnouncing(std::uint32_t width, std::uint32_t height) {
  Bytes png = encoded(IFF_PNG);
  // The 8-byte signature, the chunk length and the chunk type put IHDR's big-endian width at 16
  // and height at 20. The chunk's CRC is left as encoded.
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = std::byte((width >> (24 - 8 * i)) & 0xFF);
    png[20 + i] = std::byte((height >> (24 - 8 * i)) & 0xFF);
  }
  return png;
}

Bytes bmpAnnouncing(std::int32_t width, std::int32_t height) {
  Bytes bmp = encoded(IFF_BMP);
  // Same offsets as bmpPixelCount() reads for headers with 32-bit dimensions; a negative height
  // survives the cast and marks a top-down image.
  putLittleEndian32(bmp, 18, static_cast<std::uint32_t>(width));
  putLittleEndian32(bmp, 22, static_cast<std::uint32_t>(height));
  return bmp;
}

// A GIF whose logical screen is 2 x 2 but whose second frame is
// width x height: the codec allocates every frame.
Bytes gifWithLargeSecondFrame(unsigned width, unsigned height) {
  std::vector<unsigned> bytes = {'G',  'I', 'F', '8', '9', 'a', 2,   0,   2,  0,
                                 0x80, 0,   0,   0,   0,   0,   255, 255, 255};  // two-colour table
  // Each frame has a 10-byte descriptor, the LZW minimum code size, one 2-byte sub-block and a
  // terminator. The pixel data is the same whatever the size, so a large frame is large only in
  // its descriptor.
  auto frame = [&](unsigned w, unsigned h) {
    for (unsigned b : {0x2Cu, 0u, 0u, 0u, 0u, w & 0xFF, w >> 8, h & 0xFF, h >> 8, 0u, 2u, 2u, 0x4Cu,
                       0x01u, 0u}) {
      bytes.push_back(b);
    }
  };
  // Placed before the first frame, so the frame count is right only if extensions are skipped
  // properly.
  bytes.insert(bytes.end(), {0x21, 0xF9, 4, 0, 0, 0, 0, 0});  // graphic control extension
  frame(2, 2);
  frame(width, height);
  bytes.push_back(0x3B);
  Bytes gif;
  for (unsigned b : bytes) gif.push_back(std::byte(b));
  return gif;
}

Bytes pnmAnnouncing(unsigned width, unsigned height) {
  // Only 64 raster bytes follow, so the announced count can come from nothing but the header text.
  return toBytes("P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" +
                 std::string(64, '\0'));
}

struct OversizeCase {
  const char* name;
  Bytes bytes;
  std::uint64_t announced;
  friend void PrintTo(const OversizeCase& c, std::ostream* os) { *os << c.name; }
};

class OversizeImage : public ::testing::TestWithParam<OversizeCase> {};

// The header is read correctly, and the image is refused before decoding:
// decoding these would allocate hundreds of megabytes or fail late.
TEST_P(OversizeImage, IsRefusedFromItsHeader) {
  // These files could also fail to decode for want of pixel data, so the count is checked first to
  // show that the header was understood.
  EXPECT_EQ(announcedPixelCount(GetParam().bytes), GetParam().announced);
  auto source = ImageSource::create(GetParam().bytes);
  ASSERT_TRUE(source.has_value());
  EXPECT_FALSE(source->firstImage().has_value());
}

// Each count has to exceed kMaxDecodedPixels. The png_huge product stays below 2^62, so it is
// compared exactly and not as a saturated value. The GIF count is 2 x 2 + 20000 x 20000 =
// 400,000,004, the sum of both frames.
INSTANTIATE_TEST_SUITE_P(
    Headers, OversizeImage,
    ::testing::Values(
        OversizeCase{"png", pngAnnouncing(20000, 20000), 400'000'000},
        OversizeCase{"png_just_above_limit", pngAnnouncing(10000, 10001), 100'010'000},
        OversizeCase{"png_huge", pngAnnouncing(0x7FFFFFFF, 0x7FFFFFFF),
                     std::uint64_t{0x7FFFFFFF} * 0x7FFFFFFF},
        OversizeCase{"jpeg", jpegAnnouncing(20000, 20000), 400'000'000},
        OversizeCase{"bmp", bmpAnnouncing(20000, 20000), 400'000'000},
        OversizeCase{"bmp_top_down", bmpAnnouncing(20000, -20000), 400'000'000},
        OversizeCase{"gif_second_frame", gifWithLargeSecondFrame(20000, 20000), 400'000'004},
        OversizeCase{"pnm", pnmAnnouncing(20000, 20000), 400'000'000}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick::ocr
