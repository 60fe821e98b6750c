// PNG, JPEG and WebP files from a finished canvas.
#pragma once

#include <cstdint>
#include <string>

#include "core/result.h"
#include "export/raster/canvas.h"

namespace quorvane_lib::export_::raster {

enum class ImageFormat : std::uint8_t { Png, Jpeg, Webp };

inline auto json_mapping(json::tag<ImageFormat>) {
  return json::enumeration<ImageFormat>(
      {{"png", ImageFormat::Png}, {"jpeg", ImageFormat::Jpeg}, {"webp", ImageFormat::Webp}});
}

// The largest side the format's encoder takes: libjpeg-turbo stops at
// 65,500 and libwebp at 16,383, so the size rule never picks more.
std::uint32_t image_side_limit(ImageFormat format);
// "png", "jpg" or "webp".
const char* image_extension(ImageFormat format);

// Straightens the canvas's premultiplied pixels in place and encodes them:
// PNG at the fastest compression with adaptive filters and no ancillary
// chunks, baseline JPEG at `quality` (1..100), lossless WebP. Without alpha
// the pixels go as RGB. Fails with error.export_image_encoding.
Result<std::string> encode_raster_image(RasterCanvas& canvas, ImageFormat format, bool drop_alpha,
                                        std::uint8_t quality);

}  // namespace quorvane_lib::export_::raster
