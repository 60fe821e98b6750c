/*
 * Turns a parsed import into a stored page. One transaction creates the page row, stores pictures
 * and recordings under its id, points the links of blocks and ink strokes at the stored paths, and
 * then writes the blocks and after them the strokes. The two storing loops fill a map from written
 * link to stored path that the later passes read, so the files have to be stored first. Link and
 * search indexing waits until the transaction has succeeded.
 */
#include "commands/transfer/insert_page.h"

#include <algorithm>
#include <map>
#include <utility>

#include "commands/content/audio_hooks.h"
#include "commands/content/content_save.h"
#include "commands/content/page_links.h"
#include "commands/transfer/links.h"
#include "core/ids.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "diagnostics/log.h"
#include "json/parse.h"
#include "json/write.h"
#include "vault/ink_store.h"
#include "vault/page_io.h"
#include "vault/task_catalog.h"

namespace quorvane_lib::commands::transfer {

namespace {

using Stored = std::map<std::string, std::string, std::less<>>;

// The audio anchor's url pointed at the stored recording; the attributes
// written back compact, members in key order, only when something changed.
void repoint_block_anchor(vault::ContentBlock& block, json::Value attributes, const Stored& stored) {
  auto anchor = std::find_if(attributes.members.begin(), attributes.members.end(),
                             [](const json::Member& m) { return m.key == "audioAnchor"; });
  if (anchor == attributes.members.end() || !anchor->value.is_object()) return;
  auto url = std::find_if(anchor->value.members.begin(), anchor->value.members.end(),
                          [](const json::Member& m) { return m.key == "url"; });
  // A missing anchor, a missing url or one that is not a string ends the work here with the
  // block's text untouched.
  if (url == anchor->value.members.end() || !url->value.is_string()) return;
  auto path = stored.find(url->value.string());
  // A link with no stored file, or one that already equals its stored path, keeps the attributes
  // byte for byte as they were.
  if (path == stored.end() || path->second == url->value.string()) return;
  url->value = json::Value::from_string(path->second);
  // Only the outer members are sorted; being stable, the sort leaves repeated keys in the order
  // they were read.
  std::stable_sort(attributes.members.begin(), attributes.members.end(),
                   [](const json::Member& a, const json::Member& b) { return a.key < b.key; });
  block.attributes = json::to_string(attributes);
}

}  // namespace

// Both parts are appended to one buffer. Warnings "a" and "b" end it with "warnings":["a","b"]},
// and an empty list gives "warnings":[]}.
std::string page_import_result_to_json(const PageImportResult& result) {
  std::string out = "{\"page\":";
  page::append_page_json(out, result.page);
  out += ",\"warnings\":[";
  for (std::size_t i = 0; i < result.warnings.size(); ++i) {
    if (i) out += ",";
    json::append_string(out, result.warnings[i]);
  }
  return out + "]}";
}

// The import is taken by value because its blocks and strokes are rewritten in place, and the same
// blocks are needed again for indexing after the commit.
Result<PageImportResult> insert_imported_page(ImportedPage imported, sqlite3* conn, std::string_view workspace_id,
                                              const std::optional<std::string>& parent_id) {
  // The mark is set before the transaction opens, so it is not undone when the insert rolls back.
  vault::task_catalog::mark_catalog_changed(workspace_id);
  auto inserted = db::in_transaction(conn, [&]() -> Result<page::PageRecord> {
    auto created = page::create_page_body(conn, workspace_id, parent_id, imported.title, imported.page_type,
                                          imported.paper_style, imported.layout);
    if (!created) return std::move(created).error();
    page::PageRecord record = std::move(created).value();
    // The icon is not an argument of create_page_body, so it takes an update of its own. The
    // record is set alongside, since it is returned without being read again.
    if (imported.icon) {
      db::SqlParams icon{record.id, *imported.icon};
      QV_TRY_DB(db::execute_sql(conn, "UPDATE pages SET icon = ?2 WHERE id = ?1", db::ParamList{icon}));
      record.icon = imported.icon;
    }
    // For "none" no update runs and the record keeps the value that create_page_body gave it.
    if (imported.heading_numbering != "none") {
      db::SqlParams numbering{record.id, imported.heading_numbering};
      QV_TRY_DB(db::execute_sql(conn, "UPDATE pages SET heading_numbering = ?2 WHERE id = ?1",
                                db::ParamList{numbering}));
      record.headingNumbering = imported.heading_numbering;
    }

    Stored stored;
    for (const auto& [link, pending] : imported.images) {
      auto image = image::store_page_image(conn, record.id, pending.file_name, *pending.image);
      if (!image) return std::move(image).error();
      stored.insert_or_assign(link, std::move(image->path));
    }
    // Recordings share the map with pictures and run second, so a link present in both ends up
    // with the recording's path.
    for (const auto& [link, recording] : imported.recordings) {
      auto path = audio::store_recording_asset(conn, record.id, *recording);
      if (!path) return std::move(path).error();
      stored.insert_or_assign(link, std::move(path).value());
    }

    for (auto& block : imported.blocks) {
      block.pageId = record.id;
      auto link = block_url_attribute(block, "image");
      // A block has one type, so at most one of the two lookups gives a link.
      if (!link) link = block_url_attribute(block, "audio");
      if (link) {
        auto path = stored.find(link->link);
        if (path != stored.end() && path->second != link->link)
          set_block_url_attribute(block, std::move(link->attributes), path->second);
      }
      // Parsed again because the url step may just have replaced the text. Attributes that are not
      // JSON fail the whole insert, while valid JSON that is not an object is passed over.
      auto attributes = json::parse(block.attributes);
      if (!attributes) return diagnostics::error_from_display_text(attributes.error().text());
      if (attributes->is_object()) repoint_block_anchor(block, std::move(attributes).value(), stored);
    }
    if (imported.resolve_mentions) QV_TRY(vault::resolve_mention_blocks(conn, record.id, imported.blocks));
    // The page is new: no stored block can lend its anchor, so none is looked up.
    QV_TRY(content::resolve_block_audio_anchor(conn, record.id, imported.blocks,
                                               audio::anchors::StoredAnchors::NoneStored));
    QV_TRY(content::replace_page_blocks(conn, record.id, imported.blocks, now_millis()));
    if (imported.ink) {
      for (auto& stroke : imported.ink->strokes) {
        if (!stroke.audioAnchor || !stroke.audioAnchor->url) continue;
        auto path = stored.find(*stroke.audioAnchor->url);
        // A stroke whose url matches no stored file keeps that url.
        if (path != stored.end()) stroke.audioAnchor->url = path->second;
      }
      QV_TRY(vault::add_ink_strokes(conn, record.id, *imported.ink, content::resolve_audio_anchor));
    }
    return record;
  });
  if (!inserted) return std::move(inserted).error();
  // Committed: the page stands whatever follows, so a failure here is only
  // logged; answering it would invite a retry that makes a second page.
  if (auto indexed = content::index_page_links(conn, inserted->id, imported.blocks); !indexed) {
    diagnostics::write_log_line(LogLevel::Warn, "import",
                                "imported page " + inserted->id + ": its links and search rows were not refreshed: " +
                                    indexed.error().text);
  }
  // The blocks were last needed by the indexing above, so what remains of the import can now be
  // moved out.
  return PageImportResult{std::move(inserted).value(), std::move(imported.warnings)};
}

}  // namespace quorvane_lib::commands::transfer
