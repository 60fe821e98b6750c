/*
 * Loads a page from its database rows or, when it has no block rows, from its vault file, and
 * turns it back into a package, Markdown or plain text. Reads go through load_page_content, which
 * asks for the rows first and opens the file only when there are none; load_page_with_ink then
 * lays the database ink over that result. Both package writers check the header first, so an
 * unknown page or a page type without a file is refused before anything is encoded. A
 * PageReadStatements object lets a caller share statements between reads, and the overloads
 * without one make their own for a single call.
 */
#include "vault/page_io.h"

#include <algorithm>

#include "db/statement.h"
#include "json/utf8.h"
#include "json/write.h"
#include "json/json.h"
#include "core/i18n.h"
#include "vault/ink_store.h"
#include "vault/layout_io.h"
#include "vault/package.h"
#include "vault/paths.h"
#include "vault/plain_text.h"
#include "vault/records_json.h"
#include "vault/trailer.h"

namespace quorvane_lib::vault {

namespace {

CommandError unknown_page(std::string_view page_id) {
  return CommandError::invalid(translate("error.unknown.page", {{"value", std::string(page_id)}}));
}

CommandError no_page_file(std::string_view page_type) {
  return CommandError::invalid(translate("error.no_page_file", {{"page_type", std::string(page_type)}}));
}

// The column numbers follow the SELECT list in load_page_blocks, so the two must change together.
// Only parent_block_id goes through the optional reader, since a block may have no parent. The
// first column that can't be read ends the row with its error.
db::DbResult<ContentBlock> read_block_row(const db::Row& row) {
  ContentBlock b;
  auto id = db::row_text(row, 0);
  if (!id) return id.error();
  b.id = *id;
  auto page = db::row_text(row, 1);
  if (!page) return page.error();
  b.pageId = *page;
  auto parent = db::row_opt_text(row, 2);
  if (!parent) return parent.error();
  b.parentBlockId = *parent;
  auto type = db::row_text(row, 3);
  if (!type) return type.error();
  b.blockType = *type;
  auto content = db::row_text(row, 4);
  if (!content) return content.error();
  b.content = *content;
  auto attrs = db::row_text(row, 5);
  if (!attrs) return attrs.error();
  b.attributes = *attrs;
  auto order = db::row_int(row, 6);
  if (!order) return order.error();
  b.sortOrder = *order;
  return b;
}

}  // namespace

// Has two levels of outcome: an error for a failed query, and an empty optional for an id without
// a row. The query doesn't look at deleted_at, so a page marked deleted still yields its header.
Result<std::optional<PageHeader>> query_page_header(sqlite3* conn, std::string_view page_id) {
  auto stmt = db::prepare(conn,
                          "SELECT title, page_type, paper_style, icon, layout_mode, paper_size, orientation, "
                          "margin_mm, heading_numbering FROM pages WHERE id = ?1");
  if (!stmt) return db::to_command_error(stmt.error());
  auto header = db::db_query_row(stmt.value(), db::OneText{page_id}, [](const db::Row& row) -> db::DbResult<PageHeader> {
    PageHeader h;
    auto title = db::row_text(row, 0);
    if (!title) return title.error();
    h.title = *title;
    auto type = db::row_text(row, 1);
    if (!type) return type.error();
    h.pageType = *type;
    auto paper = db::row_text(row, 2);
    if (!paper) return paper.error();
    h.paperStyle = *paper;
    auto icon = db::row_opt_text(row, 3);
    if (!icon) return icon.error();
    h.icon = *icon;
    // Reads the four layout columns from index 4 on, layout_mode to margin_mm, which is why
    // heading_numbering follows at 8. A new layout column in the SELECT shifts that last index.
    auto layout = read_page_layout_columns(row, 4);
    if (!layout) return layout.error();
    h.layout = *layout;
    auto numbering = db::row_text(row, 8);
    if (!numbering) return numbering.error();
    h.headingNumbering = *numbering;
    return h;
  });
  if (!header) {
    if (db::is_no_row(header.error())) return std::optional<PageHeader>();
    return db::to_command_error(header.error());
  }
  return std::optional<PageHeader>(std::move(header).value());
}

Result<PageHeader> load_page_header(sqlite3* conn, std::string_view page_id) {
  auto header = query_page_header(conn, page_id);
  if (!header) return std::move(header).error();
  if (!*header) return unknown_page(page_id);
  return std::move(**header);
}

// The statement set lives only for this call; a caller that reads many pages can pass its own to
// the other overload.
Result<std::vector<ContentBlock>> load_page_blocks(sqlite3* conn, std::string_view page_id) {
  PageReadStatements reads;
  return load_page_blocks(conn, page_id, reads);
}

Result<std::vector<ContentBlock>> load_page_blocks(sqlite3* conn, std::string_view page_id,
                                                   PageReadStatements& reads) {
  // Rowid breaks ties, so blocks with equal sort_order keep one fixed order: two blocks at 3 with
  // rowids 10 and 12 come out as 10, then 12.
  auto stmt = PageReadStatements::ready(conn, reads.blocks,
                                        "SELECT id, page_id, parent_block_id, block_type, content, attributes, "
                                        "sort_order FROM blocks WHERE page_id = ?1 ORDER BY sort_order, rowid");
  if (!stmt) return std::move(stmt).error();
  auto rows = db::db_query_rows(**stmt, db::OneText{page_id});
  if (!rows) return db::to_command_error(rows.error());
  return db::to_command_result(db::collect_rows(rows.value(), read_block_row));
}

Result<std::optional<PageContent>> read_page_file(sqlite3* conn, std::string_view page_id) {
  auto path = resolve_page_file_path(conn, page_id);
  if (!path) return std::move(path).error();
  auto bytes = read_file_if_exists(*path);
  if (!bytes) return std::move(bytes).error();
  if (!*bytes) return std::optional<PageContent>();
  // The extension alone picks the reader, and the match is exact: ".md" is read as Markdown,
  // anything else, ".MD" included, as a package.
  if (path->extension() == ".md") {
    if (!json::is_valid_utf8(**bytes)) return CommandError::invalid(translate("error.markdown_not_utf8"));
    auto content = read_markdown_page(conn, page_id, **bytes);
    if (!content) return std::move(content).error();
    return std::optional<PageContent>(std::move(content).value());
  }
  auto parsed = read_page_archive(**bytes);
  if (!parsed) return std::move(parsed).error();
  // Only the blocks and ink go on from here, fitted to the receiving page; the header and page id
  // inside the package are dropped, so the title and layout still come from the database.
  auto adopted = adopt_parsed_page(std::move(parsed).value(), page_id);
  return std::optional<PageContent>(PageContent{std::move(adopted.blocks), std::move(adopted.ink)});
}

Result<PageContent> read_markdown_page(sqlite3* conn, std::string_view page_id, std::string_view text) {
  auto parsed = parse_page_file(page_id, text);
  if (!parsed) return std::move(parsed).error();
  // Blocks restored from the appendix keep the attributes they were parsed with. Otherwise a
  // mention is known only by its title, and the target must be looked up in the database.
  if (!parsed->from_appendix) QV_TRY(resolve_mention_blocks(conn, page_id, parsed->blocks));
  return PageContent{std::move(parsed->blocks), std::move(parsed->ink)};
}

// Matches each mention's content against the titles of undeleted pages in the same workspace as
// page_id. A title without a match is no error: that block keeps its attributes and the loop goes
// on. When titles repeat, LIMIT 1 takes one row, with no order set between them.
Result<void> resolve_mention_blocks(sqlite3* conn, std::string_view page_id, std::vector<ContentBlock>& blocks) {
  auto stmt = db::prepare(conn,
                          "SELECT p.id, p.workspace_id FROM pages p WHERE p.workspace_id = "
                          "(SELECT workspace_id FROM pages WHERE id = ?1) AND p.title = ?2 AND p.deleted_at IS NULL "
                          "LIMIT 1");
  if (!stmt) return db::to_command_error(stmt.error());
  for (auto& block : blocks) {
    if (block.blockType != "mention") continue;
    auto row = db::db_query_tuple<db::TextColumn, db::TextColumn>(stmt.value(), db::TwoTexts{page_id, block.content});
    if (!row) {
      if (db::is_no_row(row.error())) continue;
      return db::to_command_error(row.error());
    }
    auto& [id, workspace] = row.value();
    // Replaces the attributes as a whole instead of merging into them. Page p1 in workspace w1
    // gives {"page":"p1","workspaceId":"w1"}; append_string does the quoting and escaping.
    std::string attrs = "{\"page\":";
    json::append_string(attrs, id);
    attrs += ",\"workspaceId\":";
    json::append_string(attrs, workspace);
    attrs += "}";
    block.attributes = std::move(attrs);
  }
  return ok();
}

Result<PageContent> load_page_content(sqlite3* conn, std::string_view page_id) {
  PageReadStatements reads;
  return load_page_content(conn, page_id, reads);
}

Result<PageContent> load_page_content(sqlite3* conn, std::string_view page_id, PageReadStatements& reads) {
  auto blocks = load_page_blocks(conn, page_id, reads);
  if (!blocks) return std::move(blocks).error();
  // Stored rows win over the file and return without ink, so a caller that needs the ink must use
  // load_page_with_ink.
  if (!blocks->empty()) return PageContent{std::move(blocks).value(), std::nullopt};
  auto file = read_page_file(conn, page_id);
  if (!file) return std::move(file).error();
  // With neither rows nor a file the page is simply empty, not an error.
  if (!*file) return PageContent{};
  return std::move(**file);
}

Result<PageContent> load_page_with_ink(sqlite3* conn, std::string_view page_id) {
  PageReadStatements reads;
  return load_page_with_ink(conn, page_id, reads);
}

Result<PageContent> load_page_with_ink(sqlite3* conn, std::string_view page_id, PageReadStatements& reads) {
  auto content = load_page_content(conn, page_id, reads);
  if (!content) return std::move(content).error();
  auto stored = load_page_ink(conn, page_id, reads);
  if (!stored) return std::move(stored).error();
  // A stored layer without strokes counts as no ink when the file has some: 0 stored strokes
  // against 5 in the file keeps the 5. With no file ink the stored value is taken as it is, empty
  // or absent. File ink can only turn up here when the blocks came from the file too.
  bool stored_has_strokes = *stored && !(*stored)->strokes.empty();
  if (stored_has_strokes || !content->ink) content->ink = std::move(stored).value();
  return content;
}

Result<std::optional<std::string>> render_page_markdown(sqlite3* conn, std::string_view page_id) {
  auto header = load_page_header(conn, page_id);
  if (!header) return std::move(header).error();
  auto content = load_page_content(conn, page_id);
  if (!content) return std::move(content).error();
  // The header is loaded before this, so an unknown page is an error while a known page without
  // blocks gives none.
  if (content->blocks.empty()) return std::optional<std::string>();
  auto names = load_collection_names(conn, content->blocks);
  if (!names) return std::move(names).error();
  std::string body = write_page_markdown(content->blocks, *names);
  auto text = render_markdown_page(page_id, *header, content->blocks, body);
  if (!text) return std::move(text).error();
  return std::optional<std::string>(std::move(text).value());
}

// The blocks are the caller's, but the ink is read from the database layer alone, without the
// fallback to the file's ink that encode_page_file gets through load_page_with_ink.
Result<void> write_page_file(sqlite3* conn, std::string_view page_id, const std::vector<ContentBlock>& blocks) {
  auto header = load_page_header(conn, page_id);
  if (!header) return std::move(header).error();
  if (header->pageType != text_page_type) return no_page_file(header->pageType);
  auto ink = load_page_ink(conn, page_id);
  if (!ink) return std::move(ink).error();
  // The package is encoded in full before relocate_page_file is called, so an encoding error
  // returns without reaching the file step.
  auto bytes = write_page_archive(page_id, *header, blocks, *ink);
  if (!bytes) return std::move(bytes).error();
  return relocate_page_file(conn, page_id, *bytes);
}

Result<std::string> encode_page_file(sqlite3* conn, std::string_view page_id) {
  auto header = load_page_header(conn, page_id);
  if (!header) return std::move(header).error();
  if (header->pageType != text_page_type) return no_page_file(header->pageType);
  auto content = load_page_with_ink(conn, page_id);
  if (!content) return std::move(content).error();
  return write_page_archive(page_id, *header, content->blocks, content->ink);
}

// Maps collection ids to names for the text writers. A block with unreadable attributes or no
// string id is skipped, and an id without a row is left out of the map, so callers must cope with
// a missing name.
Result<CollectionNames> load_collection_names(sqlite3* conn, const std::vector<ContentBlock>& blocks) {
  CollectionNames names;
  std::vector<std::string> looked_up;
  std::optional<db::Statement> stmt;
  for (const auto& block : blocks) {
    if (block.blockType != "database") continue;
    auto parsed = json::parse(block.attributes, {json::Input::Text});
    if (!parsed || !parsed->is_object()) continue;
    const json::Value* id = parsed->find("collectionId");
    if (!id || !id->is_string()) continue;
    std::string collection(id->string());
    // Ids are noted before the query, whether or not a name is found. For blocks naming A, B, A,
    // where B has no row, two queries run and the map holds only A.
    if (std::find(looked_up.begin(), looked_up.end(), collection) != looked_up.end()) continue;
    looked_up.push_back(collection);
    // Prepared on the first usable id, so a page without database blocks costs no statement.
    if (!stmt) {
      auto prepared = db::prepare(conn, "SELECT name FROM collections WHERE id = ?1");
      if (!prepared) return db::to_command_error(prepared.error());
      stmt = std::move(prepared).value();
    }
    auto name = db::db_query_one<db::TextColumn>(*stmt, db::OneText{collection});
    if (!name) {
      if (db::is_no_row(name.error())) continue;
      return db::to_command_error(name.error());
    }
    names.emplace(collection, std::move(name).value());
  }
  return names;
}

namespace {

// A link into the vault: not empty, not "//…", no URL scheme before its first ":".
bool is_local_link(std::string_view url) {
  if (url.empty() || url.starts_with("//")) return false;
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return true;
  std::string_view scheme = url.substr(0, colon);
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // A scheme must start with a letter, so "12:30.ogg" and ":a" are local names that happen to hold
  // a colon.
  if (scheme.empty() || !alpha(scheme[0])) return true;
  // One character outside the scheme set makes the link local: "take 1:2.ogg" passes because of
  // the space. A lone letter is a full scheme, so "C:/a.ogg" is not local.
  for (char c : scheme)
    if (!(alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return true;
  return false;
}

}  // namespace

// Passing no ink leaves out the stroke anchors; the audio anchors of blocks of any type are still
// included.
std::vector<std::string> collect_block_recording_urls(const std::vector<ContentBlock>& blocks) {
  return collect_page_audio_refs(blocks, std::nullopt);
}

Result<TextExportPage> load_page_for_text_export(sqlite3* conn, std::string_view page_id) {
  auto header = load_page_header(conn, page_id);
  if (!header) return std::move(header).error();
  // Checked before the content is loaded, so a refused page type never causes a file read.
  if (header->pageType != text_page_type) {
    return CommandError::invalid(translate("error.no_text_export", {{"page_type", header->pageType}}));
  }
  auto content = load_page_content(conn, page_id);
  if (!content) return std::move(content).error();
  return TextExportPage{std::move(header).value(), std::move(content->blocks)};
}

Result<std::string> render_page_text_content(sqlite3* conn, std::string_view page_id, bool plain) {
  auto page = load_page_for_text_export(conn, page_id);
  if (!page) return std::move(page).error();
  auto names = load_collection_names(conn, page->blocks);
  if (!names) return std::move(names).error();
  // Heading numbering reaches only the plain form. The Markdown form is the bare body, without the
  // step through render_markdown_page that render_page_markdown takes.
  if (plain) return page_plain_text(page->blocks, *names, page->header.headingNumbering);
  return write_page_markdown(page->blocks, *names);
}

// Repeats are kept, so a recording used by two blocks is listed twice; a caller that wants
// distinct files must remove duplicates itself.
std::vector<std::string> collect_page_audio_refs(const std::vector<ContentBlock>& blocks,
                                                 const std::optional<PageInk>& ink) {
  std::vector<std::string> refs;
  for (const auto& block : blocks) {
    auto parsed = json::parse(block.attributes, {json::Input::Text});
    if (!parsed || !parsed->is_object()) continue;
    if (block.blockType == "audio") {
      const json::Value* url = parsed->find("url");
      if (url && url->is_string() && is_local_link(url->string())) refs.push_back(url->string());
    }
    // Checked for every block type and without the local link test, so an audio block with both a
    // local url and an anchor adds two entries, the url first.
    const json::Value* anchor = parsed->find("audioAnchor");
    if (anchor && anchor->is_object()) {
      const json::Value* url = anchor->find("url");
      if (url && url->is_string()) refs.push_back(url->string());
    }
  }
  if (ink) {
    for (const auto& stroke : ink->strokes) {
      if (stroke.audioAnchor && stroke.audioAnchor->url) refs.push_back(*stroke.audioAnchor->url);
    }
  }
  return refs;
}

}  // namespace quorvane_lib::vault
