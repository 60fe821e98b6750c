/*
 * Captures a page and its descendants as a template source in which pages, blocks and collections
 * are named by keys. capture_page_source either reads everything from a page id or takes a tree
 * that load_page_tree read earlier, and both ways end in capture_collected_tree. There the page
 * keys are drawn first, then the databases are captured, and last the pages are converted, so
 * mentions and database blocks find their keys ready. The contents map is filled by the loader and
 * emptied page by page during conversion.
 */
#include "commands/user_template/page_capture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

#include "commands/image/image.h"
#include "commands/template/document.h"
#include "commands/transfer/links.h"
#include "commands/user_template/collection_capture.h"
#include "core/i18n.h"
#include "json/parse.h"
#include "vault/layout_io.h"
#include "vault/page_io.h"
#include "vault/records_json.h"

namespace quorvane_lib::commands::user_template {

namespace {

namespace tpl = templates;

CommandError invalid(std::string_view key, Placeholders values = {}) {
  return CommandError::invalid(translate(key, values));
}

// The whole file, or the input/output error with the system's text.
Result<std::string> read_picture(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe, and
  // O_CLOEXEC keeps the descriptor from passing to a program started meanwhile.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return CommandError::io_errno(errno);
  std::string bytes;
  struct stat st {};
  // The size is only a hint for the reservation. The loop reads until the end, so a failed fstat
  // or a file that changes length does no harm to the result.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal before it delivered anything is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close may overwrite errno.
      int err = errno;
      ::close(fd);
      return CommandError::io_errno(err);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// The attributes as an object with one member per key, or none when they
// are no JSON object.
std::optional<json::Value> attribute_object(std::string_view attributes) {
  auto parsed = json::parse(attributes, {json::Input::Bytes});
  if (!parsed || !parsed->is_object()) return std::nullopt;
  json::Value object = std::move(parsed).value();
  tpl::drop_repeated_members(object);
  return object;
}

// A mention's page or a database block's collection named by its key ("" when
// the document holds none), without the source workspace.
void rewrite_reference(vault::ContentBlock& block, std::string_view member, const IdKeyMap& keys) {
  auto object = attribute_object(block.attributes);
  // Attributes that are no object, or that lack the member as a string, leave the block exactly as
  // it was.
  if (!object) return;
  json::Value* target = tpl::member_of(*object, member);
  if (!target || !target->is_string()) return;
  auto key = keys.find(target->string());
  *target = json::Value::from_string(key == keys.end() ? std::string() : key->second);
  // Erasing shifts the members that `target` points into, so it comes after the last write through
  // that pointer.
  std::erase_if(object->members, [](const json::Member& m) { return m.key == "workspaceId"; });
  block.attributes = vault::json_value_to_string(*object);
}

// All rows are collected before returning, which leaves the statement free to be run again for the
// next page.
Result<std::vector<CapturedPageRow>> read_children(db::Statement& query, std::string_view page_id) {
  auto rows = db::db_query_rows(query, db::OneText{page_id});
  if (!rows) return db::to_command_error(rows.error());
  auto children = db::collect_rows(rows.value(), read_captured_page_row);
  if (!children) return db::to_command_error(children.error());
  return std::move(children).value();
}

// Tells whether the depth limit dropped children anywhere in the tree. It uses its own stack
// instead of recursion.
bool any_cut(const PageTreeNode& root) {
  std::vector<const PageTreeNode*> stack{&root};
  while (!stack.empty()) {
    const PageTreeNode* node = stack.back();
    stack.pop_back();
    if (node->cut) return true;
    for (const auto& child : node->children) stack.push_back(&child);
  }
  return false;
}

}  // namespace

// Reads by position, so it depends on the order of kCapturedPageColumns: the layout starts at
// column 5 and heading numbering is column 9. Queries that select more put their own columns from
// 10 on.
db::DbResult<CapturedPageRow> read_captured_page_row(const db::Row& row) {
  CapturedPageRow out;
  auto id = db::row_text(row, 0);
  if (!id) return std::move(id).error();
  auto title = db::row_user_text(row, 1);
  if (!title) return std::move(title).error();
  auto type = db::row_text(row, 2);
  if (!type) return std::move(type).error();
  auto paper = db::row_text(row, 3);
  if (!paper) return std::move(paper).error();
  auto icon = db::row_opt_user_text(row, 4);
  if (!icon) return std::move(icon).error();
  auto layout = vault::read_page_layout_columns(row, 5);
  if (!layout) return std::move(layout).error();
  auto numbering = db::row_text(row, 9);
  if (!numbering) return std::move(numbering).error();
  return CapturedPageRow{std::move(id).value(),     std::move(title).value(),  std::move(type).value(),
                         std::move(paper).value(),  std::move(icon).value(),   std::move(layout).value(),
                         std::move(numbering).value()};
}

// Builds the tree with an explicit stack and one query per page. Pages in the trash are left out
// together with what lies below them, as their children are never asked for.
Result<PageTreeNode> collect_page_tree(sqlite3* conn, CapturedPageRow row) {
  // The comparison gives 1 for a folder, so the descending order puts folders before other pages;
  // sort_order, title and rowid then settle the rest.
  auto query = db::prepare(conn, std::string("SELECT ") + std::string(kCapturedPageColumns) +
                                     " FROM pages WHERE parent_id = ?1 AND deleted_at IS NULL "
                                     "ORDER BY page_type = 'folder' DESC, sort_order, title, rowid");
  if (!query) return db::to_command_error(query.error());
  PageTreeNode root{std::move(row), {}, false};
  // Ids already placed in the tree. The root is entered at once, so a chain of parents that leads
  // back to it comes to an end.
  std::set<std::string, std::less<>> visited{root.row.id};
  // Children are filled whole before any of them is pushed, so the pointers
  // stay valid.
  std::vector<std::pair<PageTreeNode*, std::size_t>> stack{{&root, 1}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    auto rows = read_children(query.value(), node->row.id);
    if (!rows) return std::move(rows).error();
    std::vector<PageTreeNode> children;
    for (auto& child : *rows) {
      // Children of other types are passed over here, and their own children are never reached.
      if (child.pageType != "folder" && child.pageType != "markdown") continue;
      if (!visited.insert(child.id).second) continue;
      children.push_back({std::move(child), {}, false});
    }
    // Tested before the depth, so a page at the limit that has no children to keep is not marked
    // as cut.
    if (children.empty()) continue;
    // The root counts as depth 1. A page at the limit loses its children and is marked, and the
    // callers that build a template refuse such a tree through any_cut.
    if (depth >= kMaxCapturedPageDepth) {
      node->cut = true;
      continue;
    }
    node->children = std::move(children);
    // Pushed in reverse so that the first child is visited first.
    for (auto child = node->children.rbegin(); child != node->children.rend(); ++child)
      stack.push_back({&*child, depth + 1});
  }
  return root;
}

// Visits the pages parent first and children in order, so collection_ids lists collections as a
// reader would meet them. That order later decides the order of the databases and the numbers of
// their keys.
Result<void> load_captured_contents(sqlite3* conn, const PageTreeNode& node, CapturedContents& contents,
                                    std::vector<std::string>& collection_ids) {
  std::vector<const PageTreeNode*> stack{&node};
  while (!stack.empty()) {
    const PageTreeNode* current = stack.back();
    stack.pop_back();
    // Folders get no entry in the contents, which capture_user_template treats as an empty page.
    if (current->row.pageType == vault::text_page_type) {
      auto content = vault::load_page_with_ink(conn, current->row.id);
      if (!content) return std::move(content).error();
      for (const auto& block : content->blocks) {
        if (block.blockType != "database") continue;
        auto object = attribute_object(block.attributes);
        if (!object) continue;
        const json::Value* id = tpl::member_of(*object, "collectionId");
        // A database block with no usable collection id adds nothing to the list, but stays in the
        // page's blocks.
        if (!id || !id->is_string() || id->string().empty()) continue;
        // Each collection is listed once, at the place where it was first named.
        if (std::find(collection_ids.begin(), collection_ids.end(), id->string()) == collection_ids.end())
          collection_ids.push_back(id->string());
      }
      // The content is moved away only after its blocks have been searched.
      contents.insert_or_assign(current->row.id, std::move(content).value());
    }
    for (auto child = current->children.rbegin(); child != current->children.rend(); ++child)
      stack.push_back(&*child);
  }
  return ok();
}

// Accepts a page in the trash, a page of another type and a tree cut by the depth limit, recording
// the first and last in the result. capture_page_source refuses all three when the loaded tree is
// handed to it.
Result<LoadedPageTree> load_page_tree(sqlite3* conn, std::string_view page_id) {
  auto query = db::prepare(conn, std::string("SELECT ") + std::string(kCapturedPageColumns) +
                                     ", workspace_id, deleted_at IS NOT NULL FROM pages WHERE id = ?1");
  if (!query) return db::to_command_error(query.error());
  LoadedPageTree loaded;
  auto row = db::db_query_row(query.value(), db::OneText{page_id}, [&](const db::Row& r) {
    auto page = read_captured_page_row(r);
    if (!page) return page;
    auto workspace = db::row_text(r, 10);
    if (!workspace) return db::DbResult<CapturedPageRow>(std::move(workspace).error());
    auto trashed = db::row_int(r, 11);
    if (!trashed) return db::DbResult<CapturedPageRow>(std::move(trashed).error());
    // Columns 10 and 11 are the two this query adds after the shared ones. They are stored from
    // inside the callback, since its return value carries only the page row.
    loaded.workspace_id = std::move(workspace).value();
    loaded.trashed = *trashed != 0;
    return page;
  });
  if (!row) {
    // No row means an unknown page id and gets its own message; other failures are passed on as
    // database errors.
    if (db::is_no_row(row.error())) return invalid("error.unknown.page", {{"value", page_id}});
    return db::to_command_error(row.error());
  }
  auto tree = collect_page_tree(conn, std::move(row).value());
  if (!tree) return std::move(tree).error();
  loaded.tree = std::move(tree).value();
  QV_TRY(load_captured_contents(conn, loaded.tree, loaded.contents, loaded.collection_ids));
  return loaded;
}

// Counts the audio blocks that capture_user_template will drop. It reads the loaded contents, so
// it has to run before the tree is moved into capture_page_source, where they are used up.
std::uint64_t count_skipped_recordings(const LoadedPageTree& loaded) {
  std::uint64_t count = 0;
  for (const auto& [id, content] : loaded.contents)
    for (const auto& block : content.blocks) count += block.blockType == "audio";
  return count;
}

// Loads the whole tree just for the count and then discards it; a caller that already holds a
// loaded tree can use the other overload.
Result<std::uint64_t> count_skipped_recordings(sqlite3* conn, std::string_view page_id) {
  auto loaded = load_page_tree(conn, page_id);
  if (!loaded) return std::move(loaded).error();
  return count_skipped_recordings(*loaded);
}

// Makes a block independent of its source: references become keys and local pictures become data
// URLs. An image with a web address, or one that already holds a data URL, has a scheme, so
// block_url_attribute gives no link and the block is left alone.
Result<void> capture_block_attributes(vault::ContentBlock& block, const TemplateKeyMaps& maps,
                                      const vault::CanonicalVault& vault) {
  if (block.blockType == "mention") {
    rewrite_reference(block, "pageId", maps.pages);
  } else if (block.blockType == "database") {
    rewrite_reference(block, "collectionId", maps.databases);
  } else if (auto link = transfer::block_url_attribute(block, "image")) {
    // Stays empty when the link names no picture in the vault or the bytes give no data URL, so
    // the block is kept without its picture. A file that was found but cannot be read fails the
    // capture instead.
    std::string url;
    if (auto file = transfer::resolve_linked_image_file(vault, link->link)) {
      auto bytes = read_picture(file->source);
      if (!bytes) return std::move(bytes).error();
      url = image::image_data_url(*bytes).value_or("");
    }
    json::Value object = std::move(link->attributes);
    // The url member is sure to exist because block_url_attribute has just read it, so the result
    // of member_of is used without a test.
    tpl::drop_repeated_members(object);
    *tpl::member_of(object, "url") = json::Value::from_string(std::move(url));
    block.attributes = vault::json_value_to_string(object);
  }
  return ok();
}

// Converts one page and then its children, taking each page's content out of the shared map. A
// second call for the same page would therefore find nothing and give it no blocks.
Result<tpl::TemplatePage> capture_user_template(const PageTreeNode& node, CapturedContents& contents,
                                                const TemplateKeyMaps& maps, const vault::CanonicalVault& vault) {
  vault::PageContent content;
  if (auto found = contents.find(node.row.id); found != contents.end()) {
    content = std::move(found->second);
    contents.erase(found);
  }
  // Done before keys are drawn, so recordings use up no numbers, and a parent or stroke anchor
  // that named one finds no key below.
  tpl::drop_audio_blocks(content.blocks);
  // Block keys belong to one page: the map starts empty for each, so every page that has blocks
  // begins again at "block1".
  IdKeyMap block_keys;
  // All keys are drawn before any id is replaced, because a block may name a parent that comes
  // later in the list and the map is searched by the old ids.
  for (const auto& block : content.blocks) template_key_for(block_keys, "block", block.id);
  for (auto& block : content.blocks) {
    block.id = block_keys.find(block.id)->second;
    if (block.parentBlockId) {
      auto parent = block_keys.find(*block.parentBlockId);
      // A block whose parent was not kept moves to the top level instead of pointing at nothing.
      if (parent == block_keys.end()) block.parentBlockId.reset();
      else block.parentBlockId = parent->second;
    }
    QV_TRY(capture_block_attributes(block, maps, vault));
  }

  tpl::TemplatePage page;
  if (auto key = maps.pages.find(node.row.id); key != maps.pages.end()) page.key = key->second;
  page.title = node.row.title;
  page.pageType = node.row.pageType;
  page.paperStyle = node.row.paperStyle;
  page.icon = node.row.icon;
  page.layout = node.row.layout;
  page.headingNumbering = node.row.headingNumbering;
  page.blocks = vault::blocks_to_file_records(std::move(content.blocks));
  // An ink record without strokes is left out of the template page.
  if (content.ink && !content.ink->strokes.empty()) {
    vault::PageInk ink = std::move(*content.ink);
    ink.pdfPageIndex.reset();
    for (auto& stroke : ink.strokes) {
      // A stroke without an anchor and one whose block was not kept both end at the same "not
      // found" value.
      auto anchor = stroke.anchorBlockId ? block_keys.find(*stroke.anchorBlockId) : block_keys.end();
      if (anchor != block_keys.end()) {
        stroke.anchorBlockId = anchor->second;
      } else {
        // The two coordinates are cleared together with the block they were stored with; the
        // stroke itself stays.
        stroke.anchorBlockId.reset();
        stroke.anchorX.reset();
        stroke.anchorY.reset();
      }
    }
    page.ink = std::move(ink);
  }
  // Bounded by the walk's depth limit.
  page.children.reserve(node.children.size());
  for (const auto& child : node.children) {
    // The first error from a descendant ends the whole capture, so a partly converted tree is
    // never returned.
    auto captured = capture_user_template(child, contents, maps, vault);
    if (!captured) return std::move(captured).error();
    page.children.push_back(std::move(captured).value());
  }
  return page;
}

namespace {

// Only the page asked for is checked; its descendants were already narrowed to folders and
// markdown pages by collect_page_tree. A PDF page gets its own message, ahead of the general one.
Result<void> check_source_page_type(const CapturedPageRow& row) {
  if (row.pageType == "pdf") return invalid("error.template.pdf_page");
  if (row.pageType != "folder" && row.pageType != vault::text_page_type)
    return invalid("error.template.page_type", {{"page_type", row.pageType}});
  return ok();
}

// The document's parts from the collected tree and its loaded contents.
Result<CapturedPageSource> capture_collected_tree(sqlite3* conn, std::string workspace_id, const PageTreeNode& tree,
                                                  CapturedContents& contents,
                                                  const std::vector<std::string>& collection_ids) {
  CapturedPageSource source;
  source.workspace_id = std::move(workspace_id);
  // A folder is a subtree even when empty, and a text page becomes one as soon as it has a
  // captured child. Only a text page on its own gives the kind Page.
  source.kind = tree.row.pageType == "folder" || !tree.children.empty() ? tpl::TemplateKind::Subtree
                                                                        : tpl::TemplateKind::Page;
  TemplateKeyMaps maps = new_id_remap_maps();
  {
    // Page keys are drawn for the whole tree first, because a mention may point to a page that is
    // converted later. They run parent first: a root with children A and C, where A holds B, gives
    // page1 to the root, page2 to A, page3 to B and page4 to C.
    std::vector<const PageTreeNode*> stack{&tree};
    while (!stack.empty()) {
      const PageTreeNode* node = stack.back();
      stack.pop_back();
      template_key_for(maps.pages, "page", node->row.id);
      for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) stack.push_back(&*child);
    }
  }
  // Fills maps.databases, which the database blocks need, so it has to run before the pages are
  // converted.
  auto databases = capture_template_databases(conn, collection_ids, maps);
  if (!databases) return std::move(databases).error();
  source.databases = std::move(databases).value();
  // Linked pictures are looked up in the vault of the source page's own workspace.
  auto vault_path = vault::load_workspace_vault_path(conn, source.workspace_id);
  if (!vault_path) return std::move(vault_path).error();
  const vault::CanonicalVault vault(*vault_path);
  auto root = capture_user_template(tree, contents, maps, vault);
  if (!root) return std::move(root).error();
  source.root = std::move(root).value();
  return source;
}

}  // namespace

// Reads in order of cost: the page row and its type, then the tree, and the contents only when the
// tree is complete.
Result<CapturedPageSource> capture_page_source(sqlite3* conn, std::string_view page_id) {
  auto query = db::prepare(conn, std::string("SELECT ") + std::string(kCapturedPageColumns) +
                                     ", workspace_id FROM pages WHERE id = ?1 AND deleted_at IS NULL");
  if (!query) return db::to_command_error(query.error());
  std::string workspace_id;
  auto row = db::db_query_row(query.value(), db::OneText{page_id}, [&](const db::Row& r) {
    auto page = read_captured_page_row(r);
    if (!page) return page;
    auto workspace = db::row_text(r, 10);
    if (!workspace) return db::DbResult<CapturedPageRow>(std::move(workspace).error());
    workspace_id = std::move(workspace).value();
    return page;
  });
  if (!row) {
    if (db::is_no_row(row.error())) return invalid("error.unknown.page", {{"value", page_id}});
    return db::to_command_error(row.error());
  }
  QV_TRY(check_source_page_type(*row));

  auto tree = collect_page_tree(conn, std::move(row).value());
  if (!tree) return std::move(tree).error();
  // A cut tree is refused as a whole, since a template made from it would silently lack pages.
  if (any_cut(*tree)) return tpl::template_encode_error("recursion limit exceeded");
  CapturedContents contents;
  std::vector<std::string> collection_ids;
  QV_TRY(load_captured_contents(conn, *tree, contents, collection_ids));
  return capture_collected_tree(conn, std::move(workspace_id), *tree, contents, collection_ids);
}

Result<CapturedPageSource> capture_page_source(sqlite3* conn, LoadedPageTree loaded) {
  // A page in the trash is answered as unknown, just as the overload by id does by leaving deleted
  // rows out of its query.
  if (loaded.trashed) return invalid("error.unknown.page", {{"value", loaded.tree.row.id}});
  QV_TRY(check_source_page_type(loaded.tree.row));
  if (any_cut(loaded.tree)) return tpl::template_encode_error("recursion limit exceeded");
  // The loaded tree is owned by this call, so its contents can be used up by the conversion
  // without affecting the caller.
  return capture_collected_tree(conn, std::move(loaded.workspace_id), loaded.tree, loaded.contents,
                                loaded.collection_ids);
}

}  // namespace quorvane_lib::commands::user_template
