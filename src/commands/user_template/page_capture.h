// A page and the live pages below it captured into a template page tree:
// ids become document keys, vault pictures travel as data addresses, and
// audio blocks are left out and counted.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/template/capture_helpers.h"
#include "commands/template/template.h"
#include "commands/user_template/key_maps.h"
#include "core/result.h"
#include "db/statement.h"
#include "vault/paths.h"
#include "vault/records.h"

namespace quorvane_lib::commands::user_template {

// A page as the capture reads it.
struct CapturedPageRow {
  std::string id;
  std::string title;
  std::string pageType;
  std::string paperStyle;
  std::optional<std::string> icon;
  vault::PageLayout layout;
  std::string headingNumbering;
};

// The page columns, in the order `read_captured_page_row` reads them.
inline constexpr std::string_view kCapturedPageColumns =
    "id, title, page_type, paper_style, icon, layout_mode, paper_size, orientation, margin_mm, heading_numbering";
// A NULL in a text column other than `icon` is the database error.
db::DbResult<CapturedPageRow> read_captured_page_row(const db::Row& row);

struct PageTreeNode {
  CapturedPageRow row;
  std::vector<PageTreeNode> children;
  // Live children exist below the deepest level a document can hold; they
  // were not read.
  bool cut = false;
};

// Pages deeper than this cannot be read back from a document (every page
// adds an object and its `children` array to the nesting), so the walk
// reads no children below it.
inline constexpr std::size_t kMaxCapturedPageDepth = 63;

// Text page id -> its blocks in stored order and its own ink layer.
using CapturedContents = std::map<std::string, vault::PageContent, std::less<>>;

// Live folder and text children, folders first, then by sort order and
// title; a PDF child is left out with everything below it. Iterative, and
// a page met twice (a damaged parent loop) is taken once.
Result<PageTreeNode> collect_page_tree(sqlite3* conn, CapturedPageRow row);
// Pre-order: each text page's content into `contents`, and the collections
// its database blocks show appended to `collection_ids` once each.
Result<void> load_captured_contents(sqlite3* conn, const PageTreeNode& node, CapturedContents& contents,
                                    std::vector<std::string>& collection_ids);

// The audio blocks the capture of the page would leave out; the page may be
// in the trash, a missing one is error.unknown.page.
Result<std::uint64_t> count_skipped_recordings(sqlite3* conn, std::string_view page_id);

// What the count reads, kept so that a save reads the pages once: the page
// (perhaps in the trash), its tree and the contents of its text pages.
struct LoadedPageTree {
  std::string workspace_id;
  bool trashed = false;
  PageTreeNode tree;
  CapturedContents contents;
  std::vector<std::string> collection_ids;
};
// A missing page is error.unknown.page.
Result<LoadedPageTree> load_page_tree(sqlite3* conn, std::string_view page_id);
std::uint64_t count_skipped_recordings(const LoadedPageTree& loaded);

struct CapturedPageSource {
  std::string workspace_id;
  templates::TemplateKind kind = templates::TemplateKind::Page;
  templates::TemplatePage root;
  std::vector<templates::TemplateDatabase> databases;
};

// The live page's tree with the collections it embeds: error.unknown.page,
// error.template.pdf_page, error.template.page_type, a picture's read error,
// or error.template.encode for a tree too deep for any document.
Result<CapturedPageSource> capture_page_source(sqlite3* conn, std::string_view page_id);
// The same answer from what the count read under the same lock, without
// reading the pages again; a page in the trash is error.unknown.page.
Result<CapturedPageSource> capture_page_source(sqlite3* conn, LoadedPageTree loaded);

// The node's template page and its children; its content is taken out of
// `contents`. Pictures are looked up in `vault`.
Result<templates::TemplatePage> capture_user_template(const PageTreeNode& node, CapturedContents& contents,
                                                      const TemplateKeyMaps& maps,
                                                      const vault::CanonicalVault& vault);

// The attributes rewritten for the document (image, mention and database
// blocks); every other block is left as it is.
Result<void> capture_block_attributes(vault::ContentBlock& block, const TemplateKeyMaps& maps,
                                      const vault::CanonicalVault& vault);

}  // namespace quorvane_lib::commands::user_template
