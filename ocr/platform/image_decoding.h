// Image decoding: turns the bytes of an image file into one decoded image.
//
// Contract:
// - `ImageSource::create` looks at the bytes only as far as it needs to tell
//   whether they hold an image in a format the decoder reads; it gives no
//   source when they do not. It copies nothing: the bytes must outlive the
//   source.
// - `ImageSource::firstImage` decodes the first frame or page, in its
//   stored pixel orientation (orientation metadata is not applied). It gives
//   no image when the bytes are damaged (a truncated file, for instance) or
//   when the image is larger than `kMaxDecodedPixels`: the dimensions are
//   checked from the header before any pixel memory is allocated.
// - Both calls run on the calling thread, keep no global state apart from
//   switching the decoding library's own messages off, and never write to
//   standard output or standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace tarnwick::ocr {

// Images above this many pixels are refused rather than decoded: their pixel
// buffers alone would take gigabytes.
inline constexpr std::uint64_t kMaxDecodedPixels = 100'000'000;

// The decoder's own pixel representation, defined by the decoding backend and
// read only by backends that consume it (the text recognizer).
struct NativeImage;

// One decoded image. Copies share the same pixels, which are never modified.
class Image {
 public:
  Image(std::shared_ptr<const NativeImage> native, std::size_t width, std::size_t height)
      : native_(std::move(native)), width_(width), height_(height) {}

  std::size_t width() const { return width_; }
  std::size_t height() const { return height_; }
  const NativeImage& native() const { return *native_; }

 private:
  std::shared_ptr<const NativeImage> native_;
  std::size_t width_;
  std::size_t height_;
};

class ImageSource {
 public:
  static std::optional<ImageSource> create(std::span<const std::byte> data);

  std::optional<Image> firstImage() const;

 private:
  explicit ImageSource(std::span<const std::byte> data) : data_(data) {}

  std::span<const std::byte> data_;
};

}  // namespace tarnwick::ocr
