// Images of text pages: recognising the format from the content, the checks
// every image path shares, and the assets rows of stored files.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"

namespace quorvane_lib::commands::image {

// Images and the picked files that may hold one weigh at most this much.
inline constexpr std::uint64_t kImageLimit = 52'428'800;

struct ImageType {
  std::string_view extension;  // lower case, as stored files are named
  std::string_view mime_type;
  bool operator==(const ImageType&) const = default;
};

struct CheckedImage {
  std::string bytes;
  std::string content_hash;  // SHA-256, 64 lower-case hexadecimal digits
  ImageType type;
};

// The format the bytes start with; SVG is recognised from the text when no
// binary signature matched.
std::optional<ImageType> detect_image_type(std::string_view bytes);

// error.image_too_large: a picture over the limit of 50 MB.
CommandError image_too_large_error();

// error.image_too_large over the limit, error.unsupported_image for content
// of no known format; else the bytes with their hash and type.
Result<CheckedImage> check_image_bytes(std::string bytes);
// The same checks, with `content_hash` left empty for the caller to fill:
// the many pictures of an import are hashed while the next is read.
Result<CheckedImage> check_image_bytes_unhashed(std::string bytes);

// A picked file: the import checks (regular file, size), then the bytes.
Result<CheckedImage> check_image_file(std::string_view path);

// The normalised vault-relative path, refused when it leaves the vault or
// has no image extension (error.not_an_image_file naming the path as sent).
Result<std::string> check_vault_image_path(std::string_view path);

// The page's workspace and that workspace's vault folder as stored; a
// missing row is the database error.
Result<std::pair<std::string, std::string>> page_workspace_vault(sqlite3* conn, std::string_view page_id);

// A new assets row (and a catalog mark for its workspace); gives its id.
Result<std::string> insert_asset_row(sqlite3* conn, std::string_view workspace_id, std::string_view page_id,
                                     std::string_view content_hash, std::string_view mime_type,
                                     std::uint64_t byte_size, const std::optional<std::string>& original_name);

struct StoredImage {
  std::string asset_id;
  std::string path;
};

// The file once per content in the page's vault, and one new assets row per
// call. The page's type and trash state play no part.
Result<StoredImage> store_page_image(sqlite3* conn, std::string_view page_id,
                                     const std::optional<std::string>& original_name, const CheckedImage& image);

// "data:<mime>;base64,<bytes>", none when the bytes are no known image.
std::optional<std::string> image_data_url(std::string_view bytes);

}  // namespace quorvane_lib::commands::image
