// Moving a page between the database and its vault file, and its text forms.
// Every routine runs under the caller's database lock and transaction.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "vault/ink_store.h"
#include "vault/markdown.h"
#include "vault/records.h"

namespace quorvane_lib::vault {

// A text page is a page of type "markdown": only it has a page file.
inline constexpr std::string_view text_page_type = "markdown";

Result<std::optional<PageHeader>> query_page_header(sqlite3* conn, std::string_view page_id);
// A missing page is error.unknown.page.
Result<PageHeader> load_page_header(sqlite3* conn, std::string_view page_id);
Result<std::vector<ContentBlock>> load_page_blocks(sqlite3* conn, std::string_view page_id);
Result<std::vector<ContentBlock>> load_page_blocks(sqlite3* conn, std::string_view page_id,
                                                   PageReadStatements& reads);

// None when the file does not exist on disk.
Result<std::optional<PageContent>> read_page_file(sqlite3* conn, std::string_view page_id);
Result<PageContent> read_markdown_page(sqlite3* conn, std::string_view page_id, std::string_view text);
Result<void> resolve_mention_blocks(sqlite3* conn, std::string_view page_id, std::vector<ContentBlock>& blocks);

// The stored blocks, or the page file's content when none are stored.
Result<PageContent> load_page_content(sqlite3* conn, std::string_view page_id);
Result<PageContent> load_page_content(sqlite3* conn, std::string_view page_id, PageReadStatements& reads);
// load_page_content with the database ink layer, falling back to the file's
// ink while the database layer has no strokes.
Result<PageContent> load_page_with_ink(sqlite3* conn, std::string_view page_id);
Result<PageContent> load_page_with_ink(sqlite3* conn, std::string_view page_id, PageReadStatements& reads);

// The Markdown form with its appendix; none for a page without blocks.
Result<std::optional<std::string>> render_page_markdown(sqlite3* conn, std::string_view page_id);

// Writes the package of the page with these blocks and its stored ink.
Result<void> write_page_file(sqlite3* conn, std::string_view page_id, const std::vector<ContentBlock>& blocks);
// The package bytes of the page as stored; writes nothing.
Result<std::string> encode_page_file(sqlite3* conn, std::string_view page_id);

Result<CollectionNames> load_collection_names(sqlite3* conn, const std::vector<ContentBlock>& blocks);

// A text page's header and blocks in stored order, for its text forms; any
// other page type is error.no_text_export.
struct TextExportPage {
  PageHeader header;
  std::vector<ContentBlock> blocks;
};
Result<TextExportPage> load_page_for_text_export(sqlite3* conn, std::string_view page_id);
// The page as plain text (plain) or as the Markdown body of its blocks.
Result<std::string> render_page_text_content(sqlite3* conn, std::string_view page_id, bool plain);

// The recordings a page refers to, as written: block by block the local
// link of an audio block and the url of the block's audio anchor, then the
// url of each stroke's audio anchor.
std::vector<std::string> collect_page_audio_refs(const std::vector<ContentBlock>& blocks,
                                                 const std::optional<PageInk>& ink);

// Recording addresses named by audio blocks ("url" or "src" attributes).
std::vector<std::string> collect_block_recording_urls(const std::vector<ContentBlock>& blocks);

}  // namespace quorvane_lib::vault
