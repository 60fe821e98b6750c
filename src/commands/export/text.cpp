/*
 * Renders a page as plain text or Markdown and puts the result in the export cache for a later
 * save. render_page_text reads the arguments, then does the database work on a blocking-pool
 * thread under the database lock. For Markdown, collect_page_attachments loads the blocks, points
 * their picture and recording links at export-relative names, records which vault file each name
 * stands for, and only then writes the text. No media is copied here: the attachments carry source
 * paths.
 */
#include "commands/export/text.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "commands/export/command_support.h"
#include "commands/audio/recordings.h"
#include "commands/transfer/archive.h"
#include "commands/transfer/import_file.h"
#include "commands/transfer/links.h"
#include "db/open.h"
#include "platform/runtime/runtime.h"
#include "router/args.h"
#include "vault/markdown.h"
#include "vault/page_io.h"

namespace quorvane_lib::commands::export_ {

namespace fs = std::filesystem;
namespace rt = platform::runtime;

namespace {

// The pointer refers into `list` and is good only until the list next grows.
const cache::ExportAttachment* find_named(const std::vector<cache::ExportAttachment>& list, std::string_view name) {
  auto found = std::find_if(list.begin(), list.end(), [&](const cache::ExportAttachment& a) { return a.name == name; });
  return found == list.end() ? nullptr : &*found;
}

// "audio/<file name>"; a name already taken by another file becomes
// "audio/<stem>-2.<ext>", then -3 and on, so no recording overwrites another.
std::string recording_name(const std::vector<cache::ExportAttachment>& list, const vault::VaultFile& file) {
  const std::string base = transfer::path_display_name(file.relative);
  std::string name = "audio/" + base;
  const std::string stem = transfer::file_stem(base);
  // The stem is a prefix of the base name, so the rest is the extension with its dot: "talk.m4a"
  // gives "talk" and ".m4a", and a clash yields "audio/talk-2.m4a".
  const std::string suffix = base.substr(stem.size());
  for (int n = 2;; ++n) {
    const cache::ExportAttachment* taken = find_named(list, name);
    // A name held by the same source is returned again, so two blocks playing one recording share
    // a single attachment.
    if (!taken || taken->source == file.source) return name;
    name = "audio/" + stem + "-" + std::to_string(n) + suffix;
  }
}

}  // namespace

Result<MarkdownExport> collect_page_attachments(sqlite3* conn, std::string_view page_id) {
  auto page = vault::load_page_for_text_export(conn, page_id);
  if (!page) return std::move(page).error();
  auto vault_text = transfer::load_page_workspace_vault_path(conn, page_id);
  if (!vault_text) return std::move(vault_text).error();
  const fs::path vault(*vault_text);
  // Made once here and reused for each picture in the loop below.
  const vault::CanonicalVault pictures(vault);
  std::vector<vault::ContentBlock>& blocks = page->blocks;
  MarkdownExport out;
  // push_unique_attachment's rule (the first source of a name stays) with
  // the names in a set: a page of many pictures is not rescanned per picture.
  std::unordered_set<std::string> named;
  auto attach = [&](std::string name, fs::path source) {
    // Names already seen are dropped. For recordings that is harmless, since recording_name
    // repeats a name only for the same source.
    if (!named.insert(name).second) return;
    out.attachments.push_back(cache::ExportAttachment{std::move(name), std::move(source)});
  };
  for (auto& block : blocks) {
    auto link = transfer::block_url_attribute(block, "image");
    if (!link) continue;
    auto file = transfer::resolve_linked_image_file(pictures, link->link);
    // An unresolved picture doesn't fail the export: the block is left as it was and the warning
    // is added once per text.
    if (!file) {
      transfer::push_unique(out.warnings,
                            "The picture “" + link->link + "” is missing from the vault: its link is kept.");
      continue;
    }
    std::string_view rest = file->relative;
    // "blobs/ab12.png" becomes "images/ab12.png", while a picture elsewhere keeps its folders:
    // "pics/a.png" becomes "images/pics/a.png".
    if (rest.starts_with("blobs/")) rest.remove_prefix(6);
    std::string name = "images/" + std::string(rest);
    // The link must be rewritten before `name` is moved into the attachment on the next step.
    transfer::set_block_url_attribute(block, std::move(link->attributes), name);
    attach(std::move(name), std::move(file->source));
  }
  // A second pass keeps recordings after pictures in the list. The "audio/" and "images/" prefixes
  // keep the two groups from sharing a name.
  for (auto& block : blocks) {
    auto link = transfer::block_url_attribute(block, "audio");
    if (!link) continue;
    auto file = audio::find_recording_in_vault(vault, link->link);
    if (!file) {
      transfer::push_unique(out.warnings,
                            "The recording “" + link->link + "” is missing from the vault: its link is kept.");
      continue;
    }
    std::string name = recording_name(out.attachments, *file);
    transfer::set_block_url_attribute(block, std::move(link->attributes), name);
    attach(std::move(name), std::move(file->source));
  }
  // Runs after both passes, because the Markdown is written from the blocks with their new links.
  auto names = vault::load_collection_names(conn, blocks);
  if (!names) return std::move(names).error();
  out.markdown = vault::write_page_markdown(blocks, *names);
  return out;
}

rt::Task<router::Answer> render_page_text(std::shared_ptr<router::Call> call) {
  auto database = call->state<db::Database>("app");
  if (!database) co_return std::move(database).error();
  auto exports = call->state<cache::ExportCache>("cache");
  if (!exports) co_return std::move(exports).error();
  auto page_id = router::read_arg<std::string>(*call, "pageId");
  if (!page_id) co_return std::move(page_id).error();
  auto format = router::read_arg<TextFormat>(*call, "format");
  if (!format) co_return std::move(format).error();
  auto runtime = runtime_of(*call);
  if (!runtime) co_return no_runtime();
  // The lock is held for the whole rendering, file checks included.
  auto job = runtime->spawn_blocking(
      [db = *database, id = std::move(page_id).value(), md = *format == TextFormat::Md]() -> Result<MarkdownExport> {
        // The guard lives until the job returns, on the error paths too.
        auto guard = db::lock_database(*db);
        if (!guard) return std::move(guard).error();
        if (md) return collect_page_attachments((*guard)->get(), id);
        auto text = vault::render_page_text_content((*guard)->get(), id, true);
        if (!text) return std::move(text).error();
        // Plain text travels in the `markdown` field with no attachments or warnings, so both
        // formats share the caching step below.
        return MarkdownExport{std::move(text).value(), {}, {}};
      });
  auto rendered = co_await job;
  if (!rendered) co_return std::move(rendered).error();
  co_return result_answer(cache::cache_export_result(
      **exports, *format == TextFormat::Md ? "md" : "txt", std::move(rendered->markdown), std::nullopt,
      std::move(rendered->warnings), std::move(rendered->attachments)));
}

}  // namespace quorvane_lib::commands::export_
