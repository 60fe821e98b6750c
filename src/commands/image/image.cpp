/*
 * Recognises pictures by their leading bytes, checks their size, and stores them in a page's vault
 * with a matching row in the assets table. Bytes pass through check_image_bytes, which yields the
 * type and content hash, and the checked result goes to store_page_image, which looks up the
 * vault, writes the file and inserts the row. The detected type decides the stored extension and
 * MIME type, whatever name the picture came with. image_data_url uses the same detection to embed
 * a picture as text.
 */
#include "commands/image/image.h"

#include <array>

#include "commands/image/blob.h"
#include "commands/transfer/import_file.h"
#include "core/i18n.h"
#include "core/ids.h"
#include "core/sha256.h"
#include "db/statement.h"
#include "json/base64.h"
#include "json/utf8.h"
#include "vault/task_catalog.h"
#include "vault/unicode.h"

namespace quorvane_lib::commands::image {

namespace {

// Each type pairs the extension used in the stored file name with the MIME type used in the asset
// row and in data URLs.
constexpr ImageType kPng{"png", "image/png"};
constexpr ImageType kJpeg{"jpg", "image/jpeg"};
constexpr ImageType kGif{"gif", "image/gif"};
constexpr ImageType kWebp{"webp", "image/webp"};
constexpr ImageType kAvif{"avif", "image/avif"};
constexpr ImageType kBmp{"bmp", "image/bmp"};
constexpr ImageType kIco{"ico", "image/x-icon"};
constexpr ImageType kSvg{"svg", "image/svg+xml"};

// Reads four bytes, lowest first: 28 00 00 00 in hex gives 40. The caller must make sure that `at
// + 4` is within the data. The casts through unsigned char keep bytes of 0x80 and above from being
// sign-extended.
std::uint32_t le32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// substr clamps to the text's end, so a text shorter than the prefix compares unequal.
bool starts(std::u32string_view text, std::u32string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Declarations, comments and processing instructions may come before the
// root; the root must be an <svg> element.
bool looks_like_svg(std::string_view bytes) {
  // Binary data that isn't valid UTF-8 is turned away before the cost of decoding it.
  if (!json::is_valid_utf8(bytes)) return false;
  const std::u32string decoded = vault::decode_utf8(bytes);
  std::u32string_view text = decoded;
  while (!text.empty() && text.front() == U'\uFEFF') text.remove_prefix(1);
  auto skip_space = [&] {
    while (!text.empty() && vault::is_white_space(text.front())) text.remove_prefix(1);
  };
  // Drops everything up to and including `end`. When the terminator is missing it gives false, and
  // the caller rejects the data.
  auto skip_past = [&](std::u32string_view end) {
    std::size_t at = text.find(end);
    if (at == std::u32string_view::npos) return false;
    text.remove_prefix(at + end.size());
    return true;
  };
  skip_space();
  // Each round removes one construct before the root and the white space after it; `<?xml
  // version="1.0"?> <svg>` takes one such round and then reaches the root.
  while (text.size() >= 2) {
    if (starts(text, U"<?")) {
      if (!skip_past(U"?>")) return false;
    } else if (text.size() >= 4 && starts(text, U"<!--")) {
      if (!skip_past(U"-->")) return false;
    } else if (starts(text, U"<!")) {
      if (!skip_past(U">")) return false;
    } else if (text.size() >= 5 && starts(text, U"<svg")) {
      char32_t next = text[4];
      // The character after the name has to end it, so "<svgfoo>" is not accepted.
      return vault::is_white_space(next) || next == U'/' || next == U'>';
    } else {
      return false;
    }
    skip_space();
  }
  return false;
}

}  // namespace

// Length checks come before each read, so short or empty input falls through. The SVG test is last
// because it may decode the whole buffer, while the others look at a few leading bytes.
std::optional<ImageType> detect_image_type(std::string_view b) {
  const std::size_t n = b.size();
  if (n >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return kPng;
  if (n >= 3 && b.substr(0, 3) == "\xFF\xD8\xFF") return kJpeg;
  if (n >= 6 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) return kGif;
  // Bytes 4 to 7 hold the RIFF length, which varies and is not compared.
  if (n >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return kWebp;
  if (n >= 12 && b.substr(4, 4) == "ftyp" && b.substr(8, 3) == "avi" && (b[11] == 'f' || b[11] == 's')) return kAvif;
  // Two letters alone could open ordinary text, so the 32-bit value at offset 14 must also be a
  // listed header size. That read ends at byte 17, hence the minimum of 18.
  if (n >= 18 && b.substr(0, 2) == "BM") {
    const std::uint32_t header = le32(b, 14);
    for (std::uint32_t size : {12u, 40u, 52u, 56u, 108u, 124u})
      if (header == size) return kBmp;
  }
  // The explicit length is needed because the signature contains zero bytes, at which a plain
  // literal would end. The next two bytes are the image count, and a count of zero is refused.
  if (n >= 6 && b.substr(0, 4) == std::string_view("\0\0\1\0", 4) && (b[4] != 0 || b[5] != 0)) return kIco;
  if (looks_like_svg(b)) return kSvg;
  return std::nullopt;
}

CommandError image_too_large_error() {
  // The 50 is plain text, not derived from kImageLimit, so the two have to be changed together.
  return CommandError::invalid(translate("error.image_too_large", {{"megabytes", "50"}}));
}

// The size is tested before the type, so an oversized buffer is not decoded for the SVG test.
// Exactly kImageLimit bytes still pass. The content hash is not filled in.
Result<CheckedImage> check_image_bytes_unhashed(std::string bytes) {
  if (bytes.size() > kImageLimit) return image_too_large_error();
  auto type = detect_image_type(bytes);
  if (!type)
    return CommandError::invalid(
        translate("error.unsupported_image", {{"formats", "PNG, JPEG, GIF, WebP, SVG, AVIF, BMP or ICO"}}));
  CheckedImage checked;
  checked.bytes = std::move(bytes);
  checked.type = *type;
  return checked;
}

// Use this variant for anything headed to store_page_image, which names the file by content_hash.
Result<CheckedImage> check_image_bytes(std::string bytes) {
  auto checked = check_image_bytes_unhashed(std::move(bytes));
  if (checked) checked->content_hash = sha256_hex(checked->bytes);
  return checked;
}

Result<CheckedImage> check_image_file(std::string_view path) {
  auto bytes = transfer::read_import_file(path, kImageLimit);
  if (!bytes) return std::move(bytes).error();
  return check_image_bytes(std::move(bytes).value());
}

// Judges the extension alone and doesn't open the file. It returns the normalised path, not the
// text it was given.
Result<std::string> check_vault_image_path(std::string_view path) {
  auto parsed = parse_vault_relative_path(path);
  if (!parsed) return std::move(parsed).error();
  static constexpr std::array<std::string_view, 9> kExtensions{"png", "jpg",  "jpeg", "gif", "webp",
                                                               "avif", "bmp", "ico",  "svg"};
  bool known = false;
  if (parsed->extension)
    for (std::string_view e : kExtensions) known = known || *parsed->extension == e;
  if (!known) return CommandError::invalid(translate("error.not_an_image_file", {{"path", path}}));
  return std::move(parsed->path);
}

// Goes from page to workspace to vault path in two queries; the pair holds the workspace id first
// and the vault path second.
Result<std::pair<std::string, std::string>> page_workspace_vault(sqlite3* conn, std::string_view page_id) {
  auto workspace = db::query_one_sql<db::TextColumn>(conn, "SELECT workspace_id FROM pages WHERE id = ?1",
                                                     db::OneText{std::string(page_id)});
  if (!workspace) return db::to_command_error(workspace.error());
  auto vault = db::query_one_sql<db::TextColumn>(conn, "SELECT vault_path FROM workspaces WHERE id = ?1",
                                                 db::OneText{*workspace});
  if (!vault) return db::to_command_error(vault.error());
  return std::pair{std::move(workspace).value(), std::move(vault).value()};
}

Result<std::string> insert_asset_row(sqlite3* conn, std::string_view workspace_id, std::string_view page_id,
                                     std::string_view content_hash, std::string_view mime_type,
                                     std::uint64_t byte_size, const std::optional<std::string>& original_name) {
  // Done before the insert, so the mark stands even if the insert then fails.
  vault::task_catalog::mark_catalog_changed(workspace_id);
  std::string id = new_id();
  // A clock reading below zero is stored as 0.
  const std::int64_t now = std::max<std::int64_t>(now_millis(), 0);
  // The order must match ?1 to ?8 in the statement below. byte_size is cast because SQLite
  // integers are signed 64-bit.
  db::SqlParams row{id,
                    std::string(workspace_id),
                    std::string(page_id),
                    std::string(content_hash),
                    std::string(mime_type),
                    static_cast<std::int64_t>(byte_size),
                    original_name,
                    now};
  auto inserted = db::execute_sql(conn,
                                  "INSERT INTO assets (id, workspace_id, page_id, content_hash, mime_type, byte_size, "
                                  "original_name, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                                  db::ParamList{row});
  if (!inserted) return db::to_command_error(inserted.error());
  return id;
}

// Writes the file before the row, so a failed write leaves no row naming a file that was not
// stored.
Result<StoredImage> store_page_image(sqlite3* conn, std::string_view page_id,
                                     const std::optional<std::string>& original_name, const CheckedImage& image) {
  auto place = page_workspace_vault(conn, page_id);
  if (!place) return std::move(place).error();
  auto path = write_blob_file(place->second, image.bytes, image.content_hash, image.type.extension);
  if (!path) return std::move(path).error();
  // The file stays when the row fails: a later import of it reuses it.
  auto asset = insert_asset_row(conn, place->first, page_id, image.content_hash, image.type.mime_type,
                                image.bytes.size(), original_name);
  if (!asset) return std::move(asset).error();
  return StoredImage{std::move(asset).value(), std::move(path).value()};
}

std::optional<std::string> image_data_url(std::string_view bytes) {
  auto type = detect_image_type(bytes);
  if (!type) return std::nullopt;
  // A picture's text runs to megabytes: written once, straight into place.
  std::string url;
  // Counts "data:" (5), the MIME type, ";base64," (8) and four characters for each started group
  // of three bytes. Ten bytes of PNG need 5 + 9 + 8 + 16 = 38.
  url.reserve(5 + type->mime_type.size() + 8 + (bytes.size() + 2) / 3 * 4);
  url.append("data:").append(type->mime_type).append(";base64,");
  json::append_base64(url, bytes);
  return url;
}

}  // namespace quorvane_lib::commands::image
