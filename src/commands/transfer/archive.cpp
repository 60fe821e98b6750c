/*
 * Builds a page archive in memory by opening the encoded page file as a ZIP and appending the
 * pictures and recordings the page refers to. The work has two stages: gathering queries the
 * database and resolves files, and building needs no database at all. render_page_archive
 * therefore holds the lock for the first stage only, on a blocking thread, and hands the finished
 * bytes to the export cache. Attachments that cannot be found are left out with a warning, while
 * one that fails later, when libzip reads it, ends the export with an error.
 */
#include "commands/transfer/archive.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "commands/audio/recordings.h"
#include "commands/transfer/links.h"
#include "core/i18n.h"
#include "db/open.h"
#include "db/statement.h"
#include "export/cache/cache.h"
#include "platform/runtime/runtime.h"
#include "router/args.h"
#include "vault/page_io.h"
#include "vault/paths.h"

namespace quorvane_lib::commands::transfer {

namespace fs = std::filesystem;
namespace rt = platform::runtime;

namespace {

// Drops an archive without writing it, which is what the early returns of the build need.
struct ArchiveDiscard {
  void operator()(zip_t* za) const {
    if (za) zip_discard(za);
  }
};
struct SourceFree {
  void operator()(zip_source_t* s) const {
    if (s) zip_source_free(s);
  }
};

std::string archive_error_text(zip_t* za) { return zip_error_strerror(zip_get_error(za)); }

// Opening or reading a source happens at close, inside libzip: those are the
// file's own faults.
bool source_fault(int code) { return code == ZIP_ER_OPEN || code == ZIP_ER_READ || code == ZIP_ER_NOENT; }

// Looks only at the last path part and keeps the case: "media/v1.2/plan" has no extension, and
// "media/plan.SVG" gives "SVG", which archive_entry_deflated does not match.
std::optional<std::string> extension_of(std::string_view name) {
  auto slash = name.rfind('/');
  std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  auto dot = last.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return std::string(last.substr(dot + 1));
}

}  // namespace

CommandError page_archive_build_error(std::string_view zip_error) {
  return CommandError::invalid(translate("error.page_archive_build", {{"error", std::string(zip_error)}}));
}

bool archive_entry_deflated(std::string_view name) {
  auto extension = extension_of(name);
  return extension && (*extension == "svg" || *extension == "bmp" || *extension == "ico");
}

Result<std::string> load_page_workspace_vault_path(sqlite3* conn, std::string_view page_id) {
  auto stmt = db::prepare(conn, "SELECT workspace_id FROM pages WHERE id = ?1");
  if (!stmt) return db::to_command_error(stmt.error());
  auto workspace = db::to_command_result(db::db_query_text_by_str(*stmt, page_id));
  if (!workspace) return std::move(workspace).error();
  return vault::load_workspace_vault_path(conn, *workspace);
}

Result<PageArchiveExport> gather_page_archive_export(sqlite3* conn, std::string_view page_id) {
  // Only text pages have a page file; any other type would fail inside the
  // loader with a less telling error.
  auto header = vault::query_page_header(conn, page_id);
  if (!header) return std::move(header).error();
  // A page without a header passes this test and is left to the loader below.
  if (*header && (*header)->pageType != vault::text_page_type) {
    return CommandError::invalid(translate("error.no_page_file", {{"page_type", (*header)->pageType}}));
  }
  auto content = vault::load_page_with_ink(conn, page_id);
  if (!content) return std::move(content).error();
  auto vault_text = load_page_workspace_vault_path(conn, page_id);
  if (!vault_text) return std::move(vault_text).error();
  const fs::path vault(*vault_text);
  const vault::CanonicalVault pictures(vault);
  PageArchiveExport out;
  for (const auto& block : content->blocks) {
    auto link = block_url_attribute(block, "image");
    if (!link) continue;
    auto file = resolve_linked_image_file(pictures, link->link);
    if (!file) {
      push_unique(out.warnings, "The picture “" + link->link + "” is missing from the vault: it is not included.");
      continue;
    }
    cache::push_unique_attachment(out.attachments, "media/" + file->relative, std::move(file->source));
  }
  for (const auto& ref : vault::collect_page_audio_refs(content->blocks, content->ink)) {
    auto file = audio::find_recording_in_vault(vault, ref);
    if (!file) {
      push_unique(out.warnings, "The recording “" + ref + "” is missing from the vault: it is not included.");
      continue;
    }
    cache::push_unique_attachment(out.attachments, "media/" + file->relative, std::move(file->source));
  }
  auto page_file = vault::encode_page_file(conn, page_id);
  if (!page_file) return std::move(page_file).error();
  out.page_file = std::move(page_file).value();
  return out;
}

Result<PageArchive> build_page_archive(PageArchiveExport gathered) {
  zip_error_t error;
  zip_error_init(&error);
  const std::size_t page_file_size = gathered.page_file.size();
  // libzip takes the page file over: when the archive is written back it
  // shares the unchanged prefix with the new data and frees the old buffer
  // itself, so it must own that buffer.
  void* owned = std::malloc(gathered.page_file.size() ? gathered.page_file.size() : 1);
  if (!owned) return CommandError::io("out of memory");
  std::memcpy(owned, gathered.page_file.data(), gathered.page_file.size());
  // Swapping with a temporary gives the string's buffer back at once, so the page file is not held
  // twice while the archive is built.
  std::string().swap(gathered.page_file);
  // The 1 makes libzip free the buffer together with the source, which is why it came from malloc.
  // When creation fails, ownership stays here and the buffer is freed by hand.
  std::unique_ptr<zip_source_t, SourceFree> target(zip_source_buffer_create(owned, page_file_size, 1, &error));
  if (!target) {
    std::free(owned);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return page_archive_build_error(text);
  }
  zip_t* raw = zip_open_from_source(target.get(), 0, &error);
  if (!raw) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return page_archive_build_error(text);
  }
  zip_error_fini(&error);
  // On success the archive owns one reference to the source. This takes a second one, so that
  // target can still be read after zip_close has released the archive's.
  zip_source_keep(target.get());
  // Declared after target, so on an early return the archive is discarded before the last
  // reference to its source goes.
  std::unique_ptr<zip_t, ArchiveDiscard> za(raw);

  for (const auto& attachment : gathered.attachments) {
    // The contents, from offset 0 to the end of the file, are read only during zip_close, so a
    // file that vanishes in between is reported there.
    zip_source_t* source = zip_source_file(za.get(), attachment.source.c_str(), 0, -1);
    if (!source) return CommandError::io(attachment.source.string() + ": " + archive_error_text(za.get()));
    // A name the archive already holds makes this fail, as no overwrite flag is given.
    zip_int64_t index = zip_file_add(za.get(), attachment.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // The archive takes over the source only when the add succeeds.
      zip_source_free(source);
      return page_archive_build_error(archive_error_text(za.get()));
    }
    const bool deflate = archive_entry_deflated(attachment.name);
    auto i = static_cast<zip_uint64_t>(index);
    // The fixed time and date stand in for the file's own modification time, which would otherwise
    // go into the entry.
    if (zip_set_file_compression(za.get(), i, deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) < 0 ||
        zip_file_set_dostime(za.get(), i, 0, 0x0021, 0) < 0) {
      return page_archive_build_error(archive_error_text(za.get()));
    }
  }
  // A failed close does not free the archive, so the error text is copied out before za discards
  // it.
  if (zip_close(za.get()) < 0) {
    zip_error_t* fault = zip_get_error(za.get());
    std::string text = zip_error_strerror(fault);
    if (source_fault(zip_error_code_zip(fault))) return CommandError::io(text);
    return page_archive_build_error(text);
  }
  // A successful close has already freed the archive, so za must let go of it without discarding.
  za.release();

  // The source now holds the finished archive, and its size sets how much to read back. With no
  // attachments nothing was changed, and these are the page file's own bytes.
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(target.get(), &st) < 0 || !(st.valid & ZIP_STAT_SIZE))
    return page_archive_build_error(zip_error_strerror(zip_source_error(target.get())));
  std::string bytes(static_cast<std::size_t>(st.size), '\0');
  if (zip_source_open(target.get()) < 0)
    return page_archive_build_error(zip_error_strerror(zip_source_error(target.get())));
  zip_int64_t n = bytes.empty() ? 0 : zip_source_read(target.get(), bytes.data(), bytes.size());
  zip_source_close(target.get());
  if (n < 0 || static_cast<std::size_t>(n) != bytes.size()) return CommandError::io("short read of the built archive");
  return PageArchive{std::move(bytes), std::move(gathered.warnings)};
}

rt::Task<router::Answer> render_page_archive(std::shared_ptr<router::Call> call) {
  auto database = call->state<db::Database>("app");
  if (!database) co_return std::move(database).error();
  auto exports = call->state<cache::ExportCache>("cache");
  if (!exports) co_return std::move(exports).error();
  auto page_id = router::read_arg<std::string>(*call, "pageId");
  if (!page_id) co_return std::move(page_id).error();
  auto runtime = call->app()->states.get<rt::Runtime>();
  if (!runtime) co_return CommandError::shell("the runtime is not running");
  auto job = runtime->spawn_blocking([db = *database, id = std::move(page_id).value()]() -> Result<PageArchive> {
    // Called on the spot so that the lock guard ends with this lambda, before the attachments are
    // read and compressed.
    Result<PageArchiveExport> gathered = [&]() -> Result<PageArchiveExport> {
      auto guard = db::lock_database(*db);
      if (!guard) return std::move(guard).error();
      return gather_page_archive_export((*guard)->get(), id);
    }();
    if (!gathered) return std::move(gathered).error();
    return build_page_archive(std::move(gathered).value());
  });
  auto built = co_await job;
  if (!built) co_return std::move(built).error();
  co_return router::Answer::json(cache::export_result_to_json(cache::cache_export_result(
      **exports, "quorvane", std::move(built->bytes), std::nullopt, std::move(built->warnings))));
}

}  // namespace quorvane_lib::commands::transfer
