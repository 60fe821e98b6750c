/*
 * Answers the image commands: two store a picture for a page, one reads a picture back out of the
 * vault. Both imports end in one shared helper, which receives the outcome of the content checks
 * and locks the database only if they passed, so hashing or refusing a large picture holds up no
 * other command. Reading goes the other way round: the file is found under the lock and its bytes
 * are read after it. Arguments, headers and checks that fail return early with their own error.
 */
#include "commands/image/image_commands.h"

#include <limits>

#include "commands/image/image.h"
#include "commands/image/vault_file.h"
#include "commands/page/locked.h"
#include "commands/transfer/import_file.h"
#include "core/buffer.h"
#include "core/i18n.h"
#include "core/read_file.h"
#include "json/write.h"
#include "router/args.h"

namespace quorvane_lib::commands::image {

using page::database_of;
using page::with_connection;

namespace {

// {"assetId":…,"path":…}
router::Answer stored_answer(const StoredImage& stored) {
  // append_string supplies the quotes around each value, so the literal pieces here hold only keys
  // and separators.
  std::string out = "{\"assetId\":";
  json::append_string(out, stored.asset_id);
  out += ",\"path\":";
  json::append_string(out, stored.path);
  return router::Answer::json(out + "}");
}

// Takes the checks' Result as it is, so both imports can pass their check call straight in as an
// argument; C++ evaluates it before this body starts, hence before the lock. A failed check
// returns here and leaves no row or file.
router::Answer store(router::Call& call, std::string_view page_id, const std::optional<std::string>& name,
                     Result<CheckedImage> checked) {
  if (!checked) return std::move(checked).error();
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  auto stored = with_connection(**database, [&](sqlite3* conn) { return store_page_image(conn, page_id, name, *checked); });
  if (!stored) return std::move(stored).error();
  return stored_answer(*stored);
}

}  // namespace

router::Answer import_image_file(router::Call& call) {
  auto page_id = router::read_arg<std::string>(call, "pageId");
  if (!page_id) return std::move(page_id).error();
  auto source = router::read_arg<std::string>(call, "sourcePath");
  if (!source) return std::move(source).error();
  std::optional<std::string> name;
  // A source path without a last component is no error; the picture is then stored without an
  // original name.
  if (auto last = transfer::last_path_component(*source)) name = std::string(*last);
  // Read, recognised and hashed before the database is locked.
  return store(call, *page_id, name, check_image_file(*source));
}

router::Answer import_image_bytes(router::Call& call) {
  const platform::shell::RawBody* body = call.raw_body();
  std::optional<std::string> page_id, name;
  if (body) {
    // A Result around an optional: the first test catches a header that cannot be read, while a
    // header that was not sent gives none and is refused below.
    auto header = transfer::read_raw_header(*body, "x-page-id");
    if (!header) return std::move(header).error();
    page_id = std::move(header).value();
  }
  if (body && !page_id) return CommandError::invalid(translate("error.header.missing_page_id"));
  if (body) {
    auto header = transfer::read_raw_header(*body, "x-file-name");
    if (!header) return std::move(header).error();
    name = std::move(header).value();
    // An empty file name counts as no name, the same as a missing header.
    if (name && name->empty()) name.reset();
  }
  if (!body) return CommandError::invalid(translate("error.body.image"));
  // Exactly 52,428,800 bytes (50 * 1024 * 1024) pass and one more is refused. Testing here, ahead
  // of large_copy, spares the copy of a body that would be refused anyway.
  if (body->bytes.size() > kImageLimit)
    return CommandError::invalid(translate("error.image_too_large", {{"megabytes", "50"}}));
  return store(call, *page_id, name, check_image_bytes(large_copy(body->bytes)));
}

router::Answer serve_vault_file(router::Call& call, const VaultFileResolver& resolve) {
  auto page_id = router::read_arg<std::string>(call, "pageId");
  if (!page_id) return std::move(page_id).error();
  auto path = router::read_arg<std::string>(call, "path");
  if (!path) return std::move(path).error();
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  // The lock is held while the path is found, not for the read.
  auto file = with_connection(**database, [&](sqlite3* conn) { return resolve(conn, *page_id, *path); });
  if (!file) return std::move(file).error();
  // The largest 64-bit value as limit means that kImageLimit does not apply to reading: a bigger
  // file already in the vault is still served.
  auto bytes = read_regular_file(file->string(), std::numeric_limits<std::uint64_t>::max(),
                                 CommandError::io(file->string() + " is not a regular file"));
  if (!bytes) return std::move(bytes).error();
  return router::Answer::raw(std::move(bytes).value());
}

router::Answer read_vault_image(router::Call& call) {
  return serve_vault_file(call, [](sqlite3* conn, std::string_view page_id,
                                   std::string_view path) -> Result<std::filesystem::path> {
    // The text of the path is checked before the page is looked up, so a path with no image
    // extension gives its own error even for an unknown page.
    auto relative = check_vault_image_path(path);
    if (!relative) return std::move(relative).error();
    auto place = page_workspace_vault(conn, page_id);
    if (!place) return std::move(place).error();
    // A link may not lead the read out of the vault.
    auto inside = confine_to_vault(place->second, *relative);
    // None covers both a path that could not be resolved and one that ends outside; the message
    // names the path as sent, not the resolved one.
    if (!inside) return CommandError::invalid("not a path inside the vault: " + std::string(path));
    return *inside;
  });
}

}  // namespace quorvane_lib::commands::image
