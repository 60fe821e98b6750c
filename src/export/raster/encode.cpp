/*
 * Turns a canvas's premultiplied pixels into the bytes of a PNG, JPEG or WebP file.
 * encode_raster_image ends drawing, lets straighten rewrite the pixel buffer in place as packed
 * RGB or RGBA, and hands those rows to one encoder. libpng and libjpeg report failure by a long
 * jump out of a callback, so write_png and write_jpeg keep to plain C state and leave the message
 * in a struct their caller owns. The buffer holds no cairo words afterwards, so a canvas can be
 * neither drawn on nor encoded a second time.
 */
#include "export/raster/encode.h"

#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>
#include <zlib.h>

#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/i18n.h"

namespace quorvane_lib::export_::raster {

std::uint32_t image_side_limit(ImageFormat format) {
  switch (format) {
    case ImageFormat::Jpeg: return JPEG_MAX_DIMENSION;
    case ImageFormat::Webp: return WEBP_MAX_DIMENSION;
    // PNG leaves the switch for the canvas's own limit, as the pixel buffer and not the format is
    // what bounds it here.
    case ImageFormat::Png: break;
  }
  return kMaxImageSide;
}

const char* image_extension(ImageFormat format) {
  switch (format) {
    case ImageFormat::Jpeg: return "jpg";
    case ImageFormat::Webp: return "webp";
    case ImageFormat::Png: break;
  }
  return "png";
}

namespace {

CommandError encoding_failed(std::string_view cause) {
  return CommandError::invalid(translate("error.export_image_encoding", {{"error", cause}}));
}

// c / (a / 255) + 0.5, clamped and truncated, for every alpha and channel.
const std::array<std::uint8_t, 256 * 256>& unpremultiply_table() {
  // Built once, on the first call. The rows for alpha 0 and 255 stay zero, because straighten
  // handles both without the table.
  static const auto table = [] {
    std::array<std::uint8_t, 256 * 256> t{};
    for (int a = 1; a < 255; ++a) {
      for (int c = 0; c < 256; ++c) {
        // For a = 51 and c = 10 this is 10 / 0.2 + 0.5 = 50.5, stored as 50. A channel above its
        // alpha, such as c = 60, comes to 300.5 and is held at 255.
        double v = c / (a / 255.0) + 0.5;
        t[a * 256 + c] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
      }
    }
    return t;
  }();
  return table;
}

// cairo's native-endian premultiplied words to straight RGBA (or RGB)
// bytes, packed from the start of the buffer: each pixel is written at or
// before the place it was read from.
std::size_t straighten(RasterCanvas& canvas, bool drop_alpha) {
  const auto& table = unpremultiply_table();
  std::uint8_t* bytes = canvas.pixels();
  std::size_t count = std::size_t{canvas.width()} * canvas.height();
  std::uint8_t* out = bytes;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t word;
    // The word is copied out first, because the output of pixel 0 lands on the very bytes it was
    // read from.
    std::memcpy(&word, bytes + i * 4, 4);
    std::uint8_t a = word >> 24, r = word >> 16, g = word >> 8, b = word;
    // Alpha 0 has no colour to recover and would divide by zero. Alpha 255 keeps its channels as
    // they are; looked up in the table they would all turn black.
    if (a == 0) {
      r = g = b = 0;
    } else if (a != 255) {
      r = table[a * 256 + r];
      g = table[a * 256 + g];
      b = table[a * 256 + b];
    }
    *out++ = r;
    *out++ = g;
    *out++ = b;
    // Without this byte the output falls one byte further behind the input with each pixel: pixel
    // 10 is read at byte 40 and written at byte 30.
    if (!drop_alpha) *out++ = a;
  }
  return drop_alpha ? 3 : 4;
}

// --- PNG ---------------------------------------------------------------------

struct PngSink {
  std::string* out;
  char message[256];
};

void png_write_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  sink->out->append(reinterpret_cast<const char*>(data), length);
}
// A string has nothing to flush. With a null callback libpng would use its default, which takes
// the io pointer for a FILE.
void png_flush_nothing(png_structp) {}

// libpng does not allow an error callback to return, so this one ends in the jump to write_png's
// setjmp. The message is copied before that, cut to 255 characters if longer.
void png_on_error(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  std::snprintf(sink->message, sizeof sink->message, "%s", message);
  png_longjmp(png, 1);
}
void png_on_warning(png_structp, png_const_charp) {}

// libpng reports failures by a jump back to this frame, which holds nothing
// that needs destroying.
bool write_png(const std::uint8_t* rows, std::uint32_t width, std::uint32_t height, std::size_t channels,
               PngSink* sink) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, png_on_error, png_on_warning);
  if (png == nullptr) {
    std::snprintf(sink->message, sizeof sink->message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(sink->message, sizeof sink->message, "out of memory");
    return false;
  }
  // Set before the first call that writes, so that a later failure has a frame to land in. Neither
  // png nor info changes between here and a jump, so both can still be destroyed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, sink, png_write_bytes, png_flush_nothing);
  png_set_IHDR(png, info, width, height, 8, channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, Z_BEST_SPEED);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_write_info(png, info);
  std::size_t stride = std::size_t{width} * channels;
  for (std::uint32_t row = 0; row < height; ++row) {
    png_write_row(png, const_cast<png_bytep>(rows + row * stride));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// --- JPEG --------------------------------------------------------------------

struct JpegErrors {
  // Must stay the first member: jpeg_on_error casts libjpeg's pointer to the manager back to the
  // whole struct.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default handler, which prints the message and exits the process.
void jpeg_on_error(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

// As write_png: libjpeg's failures jump back here.
bool write_jpeg(const std::uint8_t* rows, std::uint32_t width, std::uint32_t height, int quality,
                unsigned char** data, unsigned long* size, JpegErrors* errors) {
  jpeg_compress_struct cinfo;
  cinfo.err = jpeg_std_error(&errors->manager);
  // Has to follow jpeg_std_error, which fills in every handler and would put the default back.
  errors->manager.error_exit = jpeg_on_error;
  if (setjmp(errors->jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, data, size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // Reads in_color_space, so that is set above, and resets the quality, so jpeg_set_quality comes
  // after.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::size_t stride = std::size_t{width} * 3;
  // jpeg_write_scanlines advances next_scanline, which is both the loop counter and the index of
  // the row to pass.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rows + cinfo.next_scanline * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

Result<std::string> encode_raster_image(RasterCanvas& canvas, ImageFormat format, bool drop_alpha,
                                        std::uint8_t quality) {
  // Comes before straighten, which must see the final pixels.
  canvas.finish();
  // JPEG has no alpha channel, and write_jpeg expects three bytes a pixel whatever the caller
  // asked for.
  if (format == ImageFormat::Jpeg) drop_alpha = true;
  std::size_t channels = straighten(canvas, drop_alpha);
  const std::uint8_t* pixels = canvas.pixels();
  std::uint32_t w = canvas.width(), h = canvas.height();
  std::string out;
  switch (format) {
    case ImageFormat::Png: {
      PngSink sink{&out, {}};
      if (!write_png(pixels, w, h, channels, &sink)) return encoding_failed(sink.message);
      break;
    }
    case ImageFormat::Jpeg: {
      JpegErrors errors{};
      // Null and 0 make jpeg_mem_dest allocate the output with malloc. The finished file's address
      // and length are stored by jpeg_finish_compress, so they are copied only after a successful
      // write.
      unsigned char* data = nullptr;
      unsigned long size = 0;
      bool written = write_jpeg(pixels, w, h, quality, &data, &size, &errors);
      if (written) out.assign(reinterpret_cast<const char*>(data), size);
      std::free(data);
      if (!written) return encoding_failed(errors.message);
      break;
    }
    case ImageFormat::Webp: {
      std::uint8_t* data = nullptr;
      int stride = static_cast<int>(std::size_t{w} * channels);
      std::size_t size = channels == 4 ? WebPEncodeLosslessRGBA(pixels, static_cast<int>(w), static_cast<int>(h),
                                                                stride, &data)
                                       : WebPEncodeLosslessRGB(pixels, static_cast<int>(w), static_cast<int>(h),
                                                               stride, &data);
      if (size > 0) out.assign(reinterpret_cast<const char*>(data), size);
      // The buffer is libwebp's own and goes back through its own function, once the bytes have
      // been copied.
      WebPFree(data);
      // The simple encoder says only that it failed.
      if (size == 0) return encoding_failed("the WebP encoder refused the image");
      break;
    }
  }
  return out;
}

}  // namespace quorvane_lib::export_::raster
