/*
 * Builds pages and collections in a workspace from a template, with new ids in place of the
 * template's keys. `parse_template` does all of it in one transaction.
 * `instantiate_template_with_short_lock` prepares records, blocks and page files without the
 * database and takes the lock again only to insert the rows; whatever it cannot prepare goes to
 * `parse_template`. Both begin with `check_template_document`, which gives out the ids of
 * collections, properties and keyed rows before anything refers to them. After a failure the rows
 * are rolled back and the recorded files deleted.
 */
#include "commands/template/engine.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <utility>

#include "commands/content/audio_hooks.h"
#include "commands/content/audio_segments.h"
#include "commands/content/content_save.h"
#include "commands/content/page_links.h"
#include "commands/template/capture_helpers.h"
#include "commands/transfer/links.h"
#include "core/atomic_file.h"
#include "core/i18n.h"
#include "core/ids.h"
#include "db/statement.h"
#include "json/parse.h"
#include "json/write.h"
#include "vault/ink_store.h"
#include "vault/markdown.h"
#include "vault/package.h"
#include "vault/paths.h"
#include "vault/records_json.h"
#include "vault/task_catalog.h"

namespace quorvane_lib::commands::templates {

namespace {

// These lists are compared letter by letter, case included; a value outside them fails the whole
// template with an error that names it.
constexpr std::array<std::string_view, 4> kViewTypes = {"table", "board", "list", "gallery"};
constexpr std::array<std::string_view, 8> kPropertyTypes = {"text",    "date",    "number",   "select",
                                                            "rollup",  "formula", "checkbox", "relation"};
constexpr std::array<std::string_view, 20> kBlockTypes = {
    "paragraph", "heading", "list_item", "todo",  "toggle",  "quote",    "callout", "code",       "equation", "divider",
    "image",     "audio",   "embed",     "bookmark", "table", "columns", "database", "mention", "page_break", "toc"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

CommandError invalid(std::string_view key, Placeholders values = {}) {
  return CommandError::invalid(translate(key, values));
}

// Checks that a property's config is a JSON object and puts new ids where it names other parts of
// the template. For a relation, {"collectionId":"books"} becomes {"collectionId":"<new id>"}; a
// rollup has two such members, both naming properties. An unknown key is an error.
Result<std::string> property_config(const TemplateProperty& property, const KeyMap& collection_ids,
                                    const KeyMap& property_ids) {
  auto parsed = json::parse(property.config, {json::Input::Bytes});
  if (!parsed || !parsed->is_object()) return invalid("error.template.property_config", {{"key", property.key}});
  std::vector<std::pair<std::string_view, const KeyMap*>> references;
  if (property.propertyType == "relation") {
    references = {{"collectionId", &collection_ids}};
  } else if (property.propertyType == "rollup") {
    references = {{"relationPropertyId", &property_ids}, {"targetPropertyId", &property_ids}};
  } else {
    // Types without references give back the original text, not a rewritten one, so its spacing
    // and member order are kept.
    return property.config;
  }
  json::Value object = std::move(parsed).value();
  // `member_of` finds the first of a repeated key. Without this step the first would get the new
  // id and a later one would still hold the template's key.
  drop_repeated_members(object);
  for (const auto& [name, map] : references) {
    json::Value* member = member_of(object, name);
    // A reference that is absent stays absent; one that is present but not a string, null
    // included, is refused below.
    if (!member) continue;
    if (!member->is_string()) return invalid("error.template.property_config", {{"key", property.key}});
    auto id = lookup_template_id(*map, member->string());
    if (!id) return std::move(id).error();
    *member = json::Value::from_string(std::move(id).value());
  }
  return vault::json_value_to_string(object);
}

// Turns a relation cell, a JSON array of row keys, into the array of the new row ids: ["r1","r2"]
// becomes two ids in the same order, and an empty array stays "[]". The whole array is checked for
// strings before the first lookup.
Result<std::string> relation_cell(const std::string& text, const KeyMap& row_ids) {
  auto parsed = json::parse(text, {json::Input::Bytes});
  bool strings = parsed && parsed->is_array();
  if (strings)
    for (const auto& item : parsed->items) strings = strings && item.is_string();
  if (!strings) return invalid("error.template.relation_value", {{"value", text}});
  std::string out = "[";
  for (std::size_t i = 0; i < parsed->items.size(); ++i) {
    // The row map covers all databases of the document, so a cell may name a row of another
    // database, even one that is inserted later.
    auto id = lookup_template_id(row_ids, parsed->items[i].string());
    if (!id) return std::move(id).error();
    if (i) out += ",";
    json::append_string(out, *id);
  }
  return out + "]";
}

// Inserts one collection with its properties, rows and values in the caller's transaction. Forward
// references work because the ids were given out beforehand. `prepare_database` makes the same
// checks without a connection, so a rule changed in one has to change in the other.
Result<collection::CollectionView> apply_database(sqlite3* conn, const TemplateDatabase& database,
                                                   const KeyMap& collection_ids, const KeyMap& property_ids,
                                                   const KeyMap& row_ids, std::string_view workspace_id,
                                                   std::int64_t now) {
  if (!listed(kViewTypes, database.viewType))
    return invalid("error.unknown.collection_view", {{"value", database.viewType}});
  auto id = lookup_template_id(collection_ids, database.key);
  if (!id) return std::move(id).error();
  db::SqlParams collection{*id, std::string(workspace_id), database.name, database.viewType, now};
  // ?5 is used twice, so a new collection has equal creation and update times.
  QV_TRY_DB(db::execute_sql(conn,
                            "INSERT INTO collections (id, workspace_id, name, view_type, created_at, updated_at) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
                            db::ParamList{collection}));

  auto insert_property = db::prepare(conn,
                                     "INSERT INTO collection_properties (id, collection_id, name, property_type, "
                                     "config, sort_order) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  if (!insert_property) return db::to_command_error(insert_property.error());
  // Becomes `sort_order`: properties count from 0 in document order, and the count starts again at
  // 0 for the rows.
  std::int64_t order = 0;
  for (const auto& property : database.properties) {
    if (!listed(kPropertyTypes, property.propertyType))
      return invalid("error.unknown.property_type", {{"value", property.propertyType}});
    auto config = property_config(property, collection_ids, property_ids);
    if (!config) return std::move(config).error();
    auto property_id = lookup_template_id(property_ids, property.key);
    if (!property_id) return std::move(property_id).error();
    db::SqlParams p{*property_id, *id, property.name, property.propertyType, *config, order++};
    QV_TRY_DB(db::db_execute(insert_property.value(), db::ParamList{p}));
  }

  auto insert_row = db::prepare(conn,
                                "INSERT INTO collection_rows (id, collection_id, title, sort_order, created_at, "
                                "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?5)");
  if (!insert_row) return db::to_command_error(insert_row.error());
  auto insert_value =
      db::prepare(conn, "INSERT INTO collection_values (row_id, property_id, value) VALUES (?1, ?2, ?3)");
  if (!insert_value) return db::to_command_error(insert_value.error());
  order = 0;
  for (const auto& row : database.rows) {
    std::string row_id;
    // A keyed row takes the id that relation cells already resolve to. A row without a key cannot
    // be referred to, so an id made on the spot is enough.
    if (row.key) {
      auto found = lookup_template_id(row_ids, *row.key);
      if (!found) return std::move(found).error();
      row_id = std::move(found).value();
    } else {
      row_id = new_id();
    }
    db::SqlParams r{row_id, *id, row.title, order++, now};
    QV_TRY_DB(db::db_execute(insert_row.value(), db::ParamList{r}));
    for (const auto& [key, text] : row.values) {
      // Searched among this database's own properties, since `property_ids` holds those of the
      // whole document and would also accept a key from another database. The property's type is
      // needed as well, to know whether the cell holds row keys.
      auto property = std::find_if(database.properties.begin(), database.properties.end(),
                                   [&](const TemplateProperty& p) { return p.key == key; });
      if (property == database.properties.end()) return invalid("error.template.unknown_reference", {{"key", key}});
      std::string stored = text;
      if (property->propertyType == "relation") {
        auto ids = relation_cell(text, row_ids);
        if (!ids) return std::move(ids).error();
        stored = std::move(ids).value();
      }
      auto property_id = lookup_template_id(property_ids, key);
      if (!property_id) return std::move(property_id).error();
      db::SqlParams v{row_id, *property_id, stored};
      QV_TRY_DB(db::db_execute(insert_value.value(), db::ParamList{v}));
    }
  }
  return collection::CollectionView{*id, std::string(workspace_id), database.name, database.viewType, now};
}

// The key of a "database" or "mention" block replaced by its new id.
Result<void> rewrite_reference(vault::ContentBlock& block, const KeyMap& collection_ids, const KeyMap& page_ids,
                               std::string_view workspace_id) {
  bool mention = block.blockType == "mention";
  if (!mention && block.blockType != "database") return ok();
  auto parsed = json::parse(block.attributes, {json::Input::Bytes});
  // Attributes that are not an object, or whose reference is missing, empty or not a string, leave
  // the block as it is. Only a real key that the map does not know is an error.
  if (!parsed || !parsed->is_object()) return ok();
  json::Value object = std::move(parsed).value();
  drop_repeated_members(object);
  json::Value* member = member_of(object, mention ? "pageId" : "collectionId");
  if (!member || !member->is_string() || member->string().empty()) return ok();
  auto id = lookup_template_id(mention ? page_ids : collection_ids, member->string());
  if (!id) return std::move(id).error();
  *member = json::Value::from_string(std::move(id).value());
  // A mention also names a workspace. It is set to the one being filled, and added if absent, so
  // that it agrees with the page id just written.
  if (mention) {
    if (json::Value* workspace = member_of(object, "workspaceId"))
      *workspace = json::Value::from_string(std::string(workspace_id));
    else
      object.members.push_back({"workspaceId", json::Value::from_string(std::string(workspace_id))});
  }
  block.attributes = vault::json_value_to_string(object);
  return ok();
}

// The blocks of a filled page, kept until all pages are filled and the links can be indexed.
struct FilledPage {
  std::string page_id;
  std::vector<vault::ContentBlock> blocks;
};

// A text page's blocks with fresh ids and their references rewritten; no
// database needed.
struct TemplatePageBlocks {
  std::vector<vault::ContentBlock> blocks;
  KeyMap block_ids;
};

// Works in two passes: the first gives each block a new id, the second rewrites parents and
// references. A block may therefore name a parent that comes after it.
Result<TemplatePageBlocks> template_page_blocks(const TemplatePage& source, const std::string& page_id,
                                                const KeyMap& collection_ids, const KeyMap& page_ids,
                                                std::string_view workspace_id) {
  TemplatePageBlocks out;
  auto& blocks = out.blocks;
  blocks.reserve(source.blocks.size());
  for (std::size_t i = 0; i < source.blocks.size(); ++i)
    blocks.push_back(vault::file_block_to_content_block(source.blocks[i], page_id, static_cast<std::int64_t>(i)));
  KeyMap& block_ids = out.block_ids;
  // A page without blocks gets one paragraph. `block_ids` stays empty then, so ink anchored to a
  // block of such a page fails as an unknown reference.
  if (blocks.empty()) {
    blocks.push_back(vault::new_paragraph_block(page_id));
  } else {
    for (const auto& block : blocks) {
      if (!listed(kBlockTypes, block.blockType))
        return invalid("error.unknown.block_type", {{"value", block.blockType}});
      // Also the check for repeated block ids: the second use of an id is refused as a duplicate
      // key.
      QV_TRY(insert_template_key(block_ids, block.id, new_id()));
    }
    for (auto& block : blocks) {
      // The lookup cannot miss, because the loop above entered the id of each block and the ids
      // are still the old ones at this point.
      block.id = block_ids.find(block.id)->second;
      if (block.parentBlockId) {
        auto parent = lookup_template_id(block_ids, *block.parentBlockId);
        if (!parent) return std::move(parent).error();
        block.parentBlockId = std::move(parent).value();
      }
      // An image block in which a link is found is refused, and the error quotes that link.
      if (auto link = transfer::block_url_attribute(block, "image"))
        return invalid("error.template.vault_picture", {{"url", link->link}});
      QV_TRY(rewrite_reference(block, collection_ids, page_ids, workspace_id));
    }
  }
  return out;
}

// The page's ink as it goes to its own layer, strokes anchored to the new
// block ids; none when the template page has none.
Result<std::optional<vault::PageInk>> template_page_ink(const TemplatePage& source, const KeyMap& block_ids) {
  if (!source.ink) return std::optional<vault::PageInk>();
  std::vector<vault::PageInkStroke> strokes = clone_template_records(*source.ink);
  for (auto& stroke : strokes) {
    // A stroke without an anchor is kept unchanged; one with an anchor must name a block of this
    // page.
    if (!stroke.anchorBlockId) continue;
    auto anchor = lookup_template_id(block_ids, *stroke.anchorBlockId);
    if (!anchor) return std::move(anchor).error();
    stroke.anchorBlockId = std::move(anchor).value();
  }
  // The strokes go to the page's own layer, whatever page index they name.
  return std::optional<vault::PageInk>(
      vault::PageInk{std::nullopt, source.ink->paperStyle, source.ink->width, source.ink->height, std::move(strokes)});
}

// Writes the content of one page whose row already exists. The audio steps work on the block list
// before it is stored, and the ink follows the blocks because its strokes are anchored to their
// new ids.
Result<FilledPage> fill_text_page(sqlite3* conn, const CreatedPage& created, const KeyMap& collection_ids,
                                  const KeyMap& page_ids, std::string_view workspace_id, std::int64_t now) {
  const std::string& page_id = created.record.id;
  // Points into the template document, which must outlive the list of created pages.
  const TemplatePage& source = *created.source;
  auto converted = template_page_blocks(source, page_id, collection_ids, page_ids, workspace_id);
  if (!converted) return std::move(converted).error();
  std::vector<vault::ContentBlock>& blocks = converted->blocks;
  QV_TRY(content::resolve_block_audio_anchor(conn, page_id, blocks));
  QV_TRY(content::copy_audio_of_blocks(conn, page_id, blocks));
  QV_TRY(content::replace_page_blocks(conn, page_id, blocks, now));
  auto ink = template_page_ink(source, converted->block_ids);
  if (!ink) return std::move(ink).error();
  if (*ink) QV_TRY(vault::add_ink_strokes(conn, page_id, **ink, content::resolve_audio_anchor));
  return FilledPage{page_id, std::move(blocks)};
}

// Runs in three rounds over all pages: rows, then blocks and ink, then files and links. Page ids
// come into being in the first round, so a mention can name any keyed page of the template,
// whatever its place in the tree.
Result<std::vector<page::PageRecord>> apply_template_pages(sqlite3* conn, const std::vector<TemplatePage>& pages,
                                                           std::string_view workspace_id,
                                                           const std::optional<std::string>& parent_id,
                                                           const KeyMap& collection_ids, std::int64_t now,
                                                           std::vector<std::string>& created_files) {
  std::vector<CreatedPage> created;
  KeyMap page_ids;
  for (const auto& page : pages)
    QV_TRY(create_template_page_tree(conn, page, workspace_id, parent_id, created, page_ids));
  std::vector<FilledPage> links;
  for (const auto& entry : created) {
    // Folders have a row but no content, so they are neither filled nor indexed.
    if (entry.record.pageType != "markdown") continue;
    auto filled = fill_text_page(conn, entry, collection_ids, page_ids, workspace_id, now);
    if (!filled) return std::move(filled).error();
    links.push_back(std::move(filled).value());
  }
  // A round of its own, so that all pages have their blocks before the first one is indexed.
  for (const auto& link : links) {
    auto path = vault::resolve_page_file_path(conn, link.page_id);
    if (!path) return std::move(path).error();
    // Recorded before the file exists, so a failure from here removes it.
    created_files.push_back(path->string());
    QV_TRY(content::index_page_links(conn, link.page_id, link.blocks));
  }
  std::vector<page::PageRecord> records;
  records.reserve(created.size());
  // Moves the records out of `created`, so this has to stay the last use of that list.
  for (auto& entry : created) records.push_back(std::move(entry.record));
  return records;
}

}  // namespace

// `emplace` leaves the map untouched when the key exists, so the first id stays and the caller
// gets an error naming the key.
Result<void> insert_template_key(KeyMap& map, const std::string& key, std::string id) {
  if (!map.emplace(key, std::move(id)).second) return invalid("error.template.duplicate_key", {{"key", key}});
  return ok();
}

Result<std::string> lookup_template_id(const KeyMap& map, std::string_view key) {
  auto found = map.find(key);
  if (found == map.end()) return invalid("error.template.unknown_reference", {{"key", key}});
  return found->second;
}

std::vector<vault::PageInkStroke> clone_template_records(const vault::PageInk& ink) { return ink.strokes; }

// Creates a page and then its children, since a child needs the id of its parent's record. On an
// error the rows made so far stay, and the caller's rollback removes them.
Result<void> create_template_page_tree(sqlite3* conn, const TemplatePage& page, std::string_view workspace_id,
                                       const std::optional<std::string>& parent_id, std::vector<CreatedPage>& created,
                                       KeyMap& page_ids) {
  // A folder may carry neither blocks nor ink, and any type other than folder and markdown is
  // refused, before a row is made.
  if (page.pageType == "folder") {
    if (!page.blocks.empty() || page.ink) return invalid("error.template.folder_content", {{"title", page.title}});
  } else if (page.pageType != "markdown") {
    return invalid("error.template.page_type", {{"page_type", page.pageType}});
  }
  auto record = page::create_page_body(conn, workspace_id, parent_id, page.title, page.pageType, page.paperStyle,
                                       page.layout);
  if (!record) return std::move(record).error();
  if (page.icon) {
    QV_TRY_DB(db::execute_sql(conn, "UPDATE pages SET icon = ?2 WHERE id = ?1", db::TwoTexts{record->id, *page.icon}));
    record->icon = page.icon;
  }
  // An absent value and "none" are treated alike: no update is run. Another value has to parse
  // before it is stored.
  if (page.headingNumbering && *page.headingNumbering != "none") {
    QV_TRY(vault::parse_heading_numbering(*page.headingNumbering));
    QV_TRY_DB(db::execute_sql(conn, "UPDATE pages SET heading_numbering = ?2 WHERE id = ?1",
                              db::TwoTexts{record->id, *page.headingNumbering}));
    record->headingNumbering = *page.headingNumbering;
  }
  // A repeated key would be ignored silently here; `check_template_document` has refused such a
  // document beforehand.
  if (page.key) page_ids.emplace(*page.key, record->id);
  // Copied before the record is moved away. A reference into `created` would not do instead,
  // because the calls for the children append to that vector and may move its elements.
  std::string id = record->id;
  created.push_back({std::move(record).value(), &page});
  for (const auto& child : page.children)
    QV_TRY(create_template_page_tree(conn, child, workspace_id, id, created, page_ids));
  return ok();
}

// Confirms that the workspace exists and that the parent, if given, is a live folder in it. Both
// ways of applying a template call it inside their transaction, before the first insert.
Result<void> check_template_target(sqlite3* conn, std::string_view workspace_id,
                                   const std::optional<std::string>& parent_id) {
  auto workspace = db::query_one_sql<db::TextColumn>(conn, "SELECT id FROM workspaces WHERE id = ?1",
                                                     db::OneText{workspace_id});
  if (!workspace) {
    if (db::is_no_row(workspace.error())) return invalid("error.unknown.workspace", {{"value", workspace_id}});
    return db::to_command_error(workspace.error());
  }
  if (parent_id) {
    auto parent = db::query_one_sql<db::TextColumn>(
        conn, "SELECT workspace_id FROM pages WHERE id = ?1 AND page_type = 'folder' AND deleted_at IS NULL",
        db::OneText{*parent_id});
    if (!parent && !db::is_no_row(parent.error())) return db::to_command_error(parent.error());
    // A missing parent, a deleted one, one that is no folder and one in another workspace give the
    // same answer.
    if (!parent || *parent != workspace_id) return invalid("error.template.parent");
  }
  return ok();
}

// Must run inside a transaction of the caller, as it returns at the first error and leaves earlier
// rows behind. Collections come before pages, so those a page's database blocks name are already
// there when the page is written. `created_files` is filled even when the call fails.
Result<TemplateInstance> apply_template(sqlite3* conn, const Template& document, const KeyMap& collection_ids,
                                        const KeyMap& property_ids, const KeyMap& row_ids,
                                        std::string_view workspace_id, const std::optional<std::string>& parent_id,
                                        std::vector<std::string>& created_files) {
  QV_TRY(check_template_target(conn, workspace_id, parent_id));
  // Read once, so the collections, their rows and the stored blocks of one run share a single
  // timestamp.
  std::int64_t now = now_millis();
  TemplateInstance instance;
  for (const auto& database : document.databases) {
    auto view = apply_database(conn, database, collection_ids, property_ids, row_ids, workspace_id, now);
    if (!view) return std::move(view).error();
    instance.collections.push_back(std::move(view).value());
  }
  auto pages = apply_template_pages(conn, document.pages, workspace_id, parent_id, collection_ids, now, created_files);
  if (!pages) return std::move(pages).error();
  instance.pages = std::move(pages).value();
  return instance;
}

// Checks format, version and the uniqueness of keys, and gives out the ids that the references are
// later resolved to. It needs no database. Whether references lead anywhere is not tested here but
// at their lookup.
Result<TemplateKeys> check_template_document(const Template& document) {
  if (document.format != "quorvane.template") return invalid("error.template.format");
  // Version 1 is accepted; 2 and above are answered as newer, with the number in the message.
  if (document.version >= 2)
    return invalid("error.template.newer", {{"version", std::to_string(document.version)}});
  // Collections, properties and rows have separate maps, so a row and a collection may share a
  // key. Two databases may not use the same property key or row key, because each map spans the
  // document.
  TemplateKeys keys;
  for (const auto& database : document.databases) {
    QV_TRY(insert_template_key(keys.collection_ids, database.key, new_id()));
    for (const auto& property : database.properties)
      QV_TRY(insert_template_key(keys.property_ids, property.key, new_id()));
    for (const auto& row : database.rows)
      if (row.key) QV_TRY(insert_template_key(keys.row_ids, *row.key, new_id()));
  }
  // Serves only to find repeated page keys, hence the empty ids: the real ones come with the page
  // records. The walk uses a stack of its own to reach nested pages.
  KeyMap page_keys;
  std::vector<const TemplatePage*> stack;
  for (const auto& page : document.pages) stack.push_back(&page);
  while (!stack.empty()) {
    const TemplatePage* page = stack.back();
    stack.pop_back();
    if (page->key) QV_TRY(insert_template_key(page_keys, *page->key, std::string()));
    for (const auto& child : page->children) stack.push_back(&child);
  }
  return keys;
}

// Applies a template in one transaction. The document is checked before BEGIN, so a faulty one
// opens none. The connection must not be inside a transaction already, since SQLite refuses a
// nested BEGIN.
Result<TemplateInstance> parse_template(sqlite3* conn, const Template& document, std::string_view workspace_id,
                                        const std::optional<std::string>& parent_id) {
  auto keys = check_template_document(document);
  if (!keys) return std::move(keys).error();

  QV_TRY_DB(db::run_statement(conn, "BEGIN DEFERRED"));
  std::vector<std::string> created_files;
  auto applied = apply_template(conn, document, keys->collection_ids, keys->property_ids, keys->row_ids, workspace_id,
                                parent_id, created_files);
  if (applied) {
    auto committed = db::run_statement(conn, "COMMIT");
    if (committed) {
      // Told only after COMMIT, so a change that is rolled back does not mark the catalog as
      // changed.
      vault::task_catalog::mark_catalog_changed(workspace_id);
      return applied;
    }
    // A failed COMMIT becomes the error to return and falls through to the same cleanup as a
    // failed insert.
    applied = db::to_command_error(committed.error());
  }
  (void)db::run_statement(conn, "ROLLBACK");
  // The rollback undoes rows, not files. Errors are ignored because a path is recorded before its
  // file is written and may not exist.
  for (const auto& path : created_files) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  return std::move(applied).error();
}

Result<std::string> instantiate_template_json(sqlite3* conn, const Template& document, std::string_view workspace_id,
                                              const std::optional<std::string>& parent_id) {
  auto instance = parse_template(conn, document, workspace_id, parent_id);
  if (!instance) return std::move(instance).error();
  return template_instance_result_to_json(*instance);
}

// Joins the pieces by hand with a comma before each but the first; an instance without content
// gives {"pages":[],"collections":[]}.
std::string template_instance_result_to_json(const TemplateInstance& instance) {
  std::string out = "{\"pages\":[";
  for (std::size_t i = 0; i < instance.pages.size(); ++i) {
    if (i) out += ",";
    page::append_page_json(out, instance.pages[i]);
  }
  out += "],\"collections\":[";
  for (std::size_t i = 0; i < instance.collections.size(); ++i) {
    if (i) out += ",";
    collection::write_view(out, instance.collections[i]);
  }
  return out + "]}";
}


// --- applied with the lock held for the rows alone ---------------------------

namespace {

// Does the checks and lookups of `apply_database` but keeps the results as parameter lists instead
// of inserting them. The order inside each list must match the placeholders in
// `write_prepared_database`.
Result<PreparedDatabase> prepare_database(const TemplateDatabase& database, const TemplateKeys& keys,
                                          std::string_view workspace_id, std::int64_t now) {
  if (!listed(kViewTypes, database.viewType))
    return invalid("error.unknown.collection_view", {{"value", database.viewType}});
  auto id = lookup_template_id(keys.collection_ids, database.key);
  if (!id) return std::move(id).error();
  PreparedDatabase out;
  out.collection = {*id, std::string(workspace_id), database.name, database.viewType, now};
  std::int64_t order = 0;
  for (const auto& property : database.properties) {
    if (!listed(kPropertyTypes, property.propertyType))
      return invalid("error.unknown.property_type", {{"value", property.propertyType}});
    auto config = property_config(property, keys.collection_ids, keys.property_ids);
    if (!config) return std::move(config).error();
    auto property_id = lookup_template_id(keys.property_ids, property.key);
    if (!property_id) return std::move(property_id).error();
    // Bound as ?1 to ?6: id, collection, name, type, config, sort order.
    out.properties.push_back({*property_id, *id, property.name, property.propertyType, *config, order++});
  }
  order = 0;
  for (const auto& row : database.rows) {
    std::string row_id;
    if (row.key) {
      auto found = lookup_template_id(keys.row_ids, *row.key);
      if (!found) return std::move(found).error();
      row_id = std::move(found).value();
    } else {
      row_id = new_id();
    }
    // The row's own five parameters, with an empty list of values that the loop below fills.
    PreparedDatabase::Row prepared{{row_id, *id, row.title, order++, now}, {}};
    for (const auto& [key, text] : row.values) {
      auto property = std::find_if(database.properties.begin(), database.properties.end(),
                                   [&](const TemplateProperty& p) { return p.key == key; });
      if (property == database.properties.end()) return invalid("error.template.unknown_reference", {{"key", key}});
      std::string stored = text;
      if (property->propertyType == "relation") {
        auto ids = relation_cell(text, keys.row_ids);
        if (!ids) return std::move(ids).error();
        stored = std::move(ids).value();
      }
      auto property_id = lookup_template_id(keys.property_ids, key);
      if (!property_id) return std::move(property_id).error();
      prepared.values.push_back({row_id, *property_id, stored});
    }
    out.rows.push_back(std::move(prepared));
  }
  // The view for the answer, built now so that nothing has to be read back after the insert.
  out.view = collection::CollectionView{*id, std::string(workspace_id), database.name, database.viewType, now};
  return out;
}

// Only binds and inserts: keys and types were dealt with in `prepare_database`, so an error here
// comes from the database. Values follow their own row, and the statements are prepared once for
// all rows.
Result<void> write_prepared_database(sqlite3* conn, const PreparedDatabase& database) {
  QV_TRY_DB(db::execute_sql(conn,
                            "INSERT INTO collections (id, workspace_id, name, view_type, created_at, updated_at) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
                            db::ParamList{database.collection}));
  auto insert_property = db::prepare(conn,
                                     "INSERT INTO collection_properties (id, collection_id, name, property_type, "
                                     "config, sort_order) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  if (!insert_property) return db::to_command_error(insert_property.error());
  for (const auto& p : database.properties) QV_TRY_DB(db::db_execute(insert_property.value(), db::ParamList{p}));
  auto insert_row = db::prepare(conn,
                                "INSERT INTO collection_rows (id, collection_id, title, sort_order, created_at, "
                                "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?5)");
  if (!insert_row) return db::to_command_error(insert_row.error());
  auto insert_value =
      db::prepare(conn, "INSERT INTO collection_values (row_id, property_id, value) VALUES (?1, ?2, ?3)");
  if (!insert_value) return db::to_command_error(insert_value.error());
  for (const auto& row : database.rows) {
    QV_TRY_DB(db::db_execute(insert_row.value(), db::ParamList{row.row}));
    for (const auto& v : row.values) QV_TRY_DB(db::db_execute(insert_value.value(), db::ParamList{v}));
  }
  return ok();
}

// The checks of create_template_page_tree and of page creation, in pre-order,
// with each page's record made ahead.
Result<void> prepare_page_tree(const TemplatePage& page, std::string_view workspace_id,
                               const std::optional<std::string>& parent_id,
                               std::vector<std::pair<PreparedPage, const TemplatePage*>>& out, KeyMap& page_ids) {
  if (page.pageType == "folder") {
    if (!page.blocks.empty() || page.ink) return invalid("error.template.folder_content", {{"title", page.title}});
  } else if (page.pageType != "markdown") {
    return invalid("error.template.page_type", {{"page_type", page.pageType}});
  }
  // Makes the record, id included, without a connection; `commit_prepared_template` inserts it
  // later.
  auto record = page::new_page_record(workspace_id, parent_id, page.title, page.pageType, page.paperStyle,
                                      page.layout);
  if (!record) return std::move(record).error();
  if (page.icon) record->icon = page.icon;
  if (page.headingNumbering && *page.headingNumbering != "none") {
    QV_TRY(vault::parse_heading_numbering(*page.headingNumbering));
    record->headingNumbering = *page.headingNumbering;
  }
  if (page.key) page_ids.emplace(*page.key, record->id);
  // Taken before the record is moved; it becomes the parent of the pages below.
  std::string id = record->id;
  PreparedPage prepared;
  // Marks the pages that get blocks, a file and an index entry; folders skip those steps.
  prepared.text = page.pageType == "markdown";
  prepared.record = std::move(record).value();
  out.emplace_back(std::move(prepared), &page);
  for (const auto& child : page.children) QV_TRY(prepare_page_tree(child, workspace_id, id, out, page_ids));
  return ok();
}

// Audio blocks and anchors are resolved against the database and the vaults
// while the rows are written.
bool needs_audio(const std::vector<vault::ContentBlock>& blocks, const std::optional<vault::PageInk>& ink) {
  // A plain text search, so the word inside some other value also counts. That costs only the
  // longer way under the lock, while a missed anchor would be stored unresolved.
  for (const auto& block : blocks)
    if (block.blockType == "audio" || block.attributes.find("audioAnchor") != std::string::npos) return true;
  if (ink)
    for (const auto& stroke : ink->strokes)
      if (stroke.audioAnchor) return true;
  return false;
}

// The names of the collections the page's database blocks show, when all are
// collections of the template (as load_collection_names would find them).
std::optional<vault::CollectionNames> template_collection_names(const std::vector<vault::ContentBlock>& blocks,
                                                                const vault::CollectionNames& made) {
  // An empty map is a valid answer for a page without database blocks. No value at all means that
  // a block names a collection this template did not make, whose name only the database could
  // tell.
  vault::CollectionNames names;
  for (const auto& block : blocks) {
    if (block.blockType != "database") continue;
    auto parsed = json::parse(block.attributes, {json::Input::Text});
    if (!parsed || !parsed->is_object()) continue;
    const json::Value* id = parsed->find("collectionId");
    if (!id || !id->is_string()) continue;
    auto found = made.find(id->string());
    if (found == made.end()) return std::nullopt;
    names.insert(*found);
  }
  return names;
}

// The ink as the page's layer gives it back once stored.
std::optional<vault::PageInk> stored_ink(const std::optional<vault::PageInk>& ink) {
  if (!ink) return std::nullopt;
  vault::PageInk out = *ink;
  // Stable, so strokes with the same `zIndex` keep their order: 2, 0, 2 becomes 0, then the two 2s
  // as they stood.
  std::stable_sort(out.strokes.begin(), out.strokes.end(),
                   [](const vault::PageInkStroke& a, const vault::PageInkStroke& b) { return a.zIndex < b.zIndex; });
  return out;
}

}  // namespace

// Does the work that needs no database: ids, parameters, page records, blocks, ink, and the text
// for the index. It reports no reason when it gives up; the caller then runs `parse_template`,
// which meets the fault again and returns it as a proper error. Nothing is written here, so giving
// up leaves nothing to clean.
std::optional<PreparedTemplate> prepare_template(const Template& document, std::string_view workspace_id,
                                                 const std::optional<std::string>& parent_id,
                                                 const std::filesystem::path& vault_path) {
  auto keys = check_template_document(document);
  if (!keys) return std::nullopt;
  PreparedTemplate out;
  out.workspace_id = std::string(workspace_id);
  out.parent_id = parent_id;
  out.now = now_millis();
  out.vault = vault_path;
  vault::CollectionNames made;
  for (const auto& database : document.databases) {
    auto prepared = prepare_database(database, *keys, workspace_id, out.now);
    if (!prepared) return std::nullopt;
    // Keyed by the new id, because the blocks have had their keys replaced by the time their names
    // are looked up.
    made.emplace(prepared->view.id, database.name);
    out.databases.push_back(std::move(prepared).value());
  }
  std::vector<std::pair<PreparedPage, const TemplatePage*>> pages;
  KeyMap page_ids;
  // The records of all pages come first; converting blocks in this loop would fail on a mention of
  // a page further on.
  for (const auto& page : document.pages)
    if (!prepare_page_tree(page, workspace_id, parent_id, pages, page_ids)) return std::nullopt;
  for (auto& [page, source] : pages) {
    if (page.text) {
      auto converted = template_page_blocks(*source, page.record.id, keys->collection_ids, page_ids, workspace_id);
      if (!converted || !content::check_page_block_order(converted->blocks)) return std::nullopt;
      auto ink = template_page_ink(*source, converted->block_ids);
      if (!ink || (*ink && !vault::validate_page_ink(**ink))) return std::nullopt;
      // Decided on the converted blocks and ink, before any text is made: a single page with audio
      // sends the whole template the longer way.
      if (needs_audio(converted->blocks, *ink)) return std::nullopt;
      auto names = template_collection_names(converted->blocks, made);
      if (!names) return std::nullopt;
      // Dereferenced without a test, so `new_page_record` has to set the path for each markdown
      // page.
      auto file = vault::resolve_vault_file(vault_path, *page.record.filePath);
      if (!file) return std::nullopt;
      page.file = std::move(file).value();
      // Body and titles are made while `converted` still holds the blocks; two lines further on
      // they are moved into the page.
      page.body = vault::write_page_markdown(converted->blocks, *names);
      page.titles = content::collect_link_titles(page.body);
      page.blocks = std::move(converted->blocks);
      page.ink = std::move(ink).value();
    }
    out.pages.push_back(std::move(page));
  }
  return out;
}

// Safe to repeat, as the list is empty afterwards. Errors are ignored because the last recorded
// path may never have become a file.
void remove_prepared_page_files(PreparedTemplate& prepared) {
  for (const auto& path : prepared.written_files) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  prepared.written_files.clear();
}

// Writes the page files, all or none: on the first failure the ones already written are removed
// and the answer is false. Runs without the database lock, before any row exists, so a caller that
// goes no further has to remove the files itself.
bool write_prepared_page_files(PreparedTemplate& prepared) {
  // Declared outside the loop, so that one object spans the writes of all pages.
  DeferredFolderSyncs syncs;
  for (const auto& page : prepared.pages) {
    if (!page.text) continue;
    const page::PageRecord& r = page.record;
    vault::PageHeader header{r.title, r.pageType, r.paperStyle, r.icon, r.layout, r.headingNumbering};
    // The archive gets its ink in sorted order, while `page.ink` keeps the order in which the
    // strokes are later inserted.
    auto bytes = vault::write_page_archive(r.id, header, page.blocks, stored_ink(page.ink));
    std::error_code ec;
    if (bytes) std::filesystem::create_directories(page.file.parent_path(), ec);
    // Also entered when the archive could not be built, in which case no folder was made for it.
    if (!bytes || ec) {
      remove_prepared_page_files(prepared);
      return false;
    }
    // Recorded before the file exists, so a failure from here removes it.
    prepared.written_files.push_back(page.file.string());
    if (!write_file_atomically(page.file, *bytes)) {
      remove_prepared_page_files(prepared);
      return false;
    }
  }
  return true;
}

// Inserts the rows of a prepared template whose files are already on disk. The caller holds the
// lock. On each way out other than a successful COMMIT the prepared files are removed, so files
// and rows stay or go together.
Result<TemplateInstance> commit_prepared_template(sqlite3* conn, PreparedTemplate& prepared,
                                                  const Template& document) {
  const std::string& workspace_id = prepared.workspace_id;
  // The files went to the vault the workspace had then; a move since then
  // sends the template the long way.
  auto vault_path = vault::load_workspace_vault_path(conn, workspace_id);
  if (!vault_path || std::filesystem::path(*vault_path) != prepared.vault) {
    remove_prepared_page_files(prepared);
    // The prepared files cannot be reused here: this call gives out new ids and writes files of
    // its own.
    return parse_template(conn, document, workspace_id, prepared.parent_id);
  }
  auto begun = db::run_statement(conn, "BEGIN DEFERRED");
  if (!begun) {
    remove_prepared_page_files(prepared);
    return db::to_command_error(begun.error());
  }
  // A lambda, so that an early return inside it ends up in `applied` and all failures share the
  // one rollback and file removal below.
  auto applied = [&]() -> Result<TemplateInstance> {
    // Preparation did not look at the target at all, and the parent may have been deleted since
    // the caller chose it.
    QV_TRY(check_template_target(conn, workspace_id, prepared.parent_id));
    TemplateInstance instance;
    for (const auto& database : prepared.databases) {
      QV_TRY(write_prepared_database(conn, database));
      instance.collections.push_back(database.view);
    }
    // All page rows go in before the first block, in the order the tree was walked, so a parent's
    // row precedes those of its children.
    for (auto& page : prepared.pages) {
      page::PageRecord& record = page.record;
      QV_TRY(page::insert_page_record(conn, record));
      if (record.icon)
        QV_TRY_DB(db::execute_sql(conn, "UPDATE pages SET icon = ?2 WHERE id = ?1", db::TwoTexts{record.id, *record.icon}));
      // Icon and numbering get updates of their own, as in `create_template_page_tree`; "none"
      // needs no update.
      if (record.headingNumbering != "none")
        QV_TRY_DB(db::execute_sql(conn, "UPDATE pages SET heading_numbering = ?2 WHERE id = ?1",
                                  db::TwoTexts{record.id, record.headingNumbering}));
    }
    for (const auto& page : prepared.pages) {
      if (!page.text) continue;
      QV_TRY(content::replace_page_blocks(conn, page.record.id, page.blocks, prepared.now));
      if (page.ink) QV_TRY(vault::add_ink_strokes(conn, page.record.id, *page.ink, content::resolve_audio_anchor));
    }
    // Indexing waits until all blocks and ink are stored. It uses the body and titles made during
    // preparation, so no markdown is rendered while the lock is held.
    for (const auto& page : prepared.pages) {
      if (!page.text) continue;
      QV_TRY(content::reindex_audio_segments(conn, page.record.id));
      QV_TRY(content::index_page_text(conn, page.record.id, page.body, page.titles));
    }
#ifdef QUORVANE_TEST_HOOKS
    // Called after the last insert and before COMMIT, so a test can act while the rows are still
    // uncommitted.
    template_rows_written();
#endif
    instance.pages.reserve(prepared.pages.size());
    for (const auto& page : prepared.pages) instance.pages.push_back(page.record);
    return instance;
  }();
  if (applied) {
    auto committed = db::run_statement(conn, "COMMIT");
    if (committed) {
      vault::task_catalog::mark_catalog_changed(workspace_id);
      return applied;
    }
    applied = db::to_command_error(committed.error());
  }
  (void)db::run_statement(conn, "ROLLBACK");
  remove_prepared_page_files(prepared);
  return std::move(applied).error();
}

// Takes the lock twice: briefly to read the vault path, then again to write the rows. Building and
// writing the files happens in between, when others may use the database, so what was read the
// first time is compared again in `commit_prepared_template`.
Result<TemplateInstance> instantiate_template_with_short_lock(db::Database& database, const Template& document,
                                                              std::string_view workspace_id,
                                                              const std::optional<std::string>& parent_id) {
  // Stays empty when the path cannot be read. Preparation is then skipped, and `parse_template`
  // finds and reports the cause.
  std::optional<std::filesystem::path> vault_path;
  {
    // The guard lives only in this block; kept longer, it would still be held when the lock is
    // taken again below.
    auto guard = db::lock_database(database);
    if (!guard) return std::move(guard).error();
    if (auto path = vault::load_workspace_vault_path((*guard)->get(), workspace_id)) vault_path = *path;
  }
  std::optional<PreparedTemplate> prepared;
  if (vault_path) prepared = prepare_template(document, workspace_id, parent_id, *vault_path);
  // The writer has already removed its files when it answers false, so dropping the prepared data
  // is enough.
  if (prepared && !write_prepared_page_files(*prepared)) prepared.reset();
  auto guard = db::lock_database(database);
  if (!guard) {
    // The files are on disk but no row will name them, and no later step would remove them.
    if (prepared) remove_prepared_page_files(*prepared);
    return std::move(guard).error();
  }
  sqlite3* conn = (*guard)->get();
  // What cannot be known without the database (a fault among others, audio
  // to resolve) is applied the long way, under the lock.
  if (!prepared) return parse_template(conn, document, workspace_id, parent_id);
  return commit_prepared_template(conn, *prepared, document);
}

#ifdef QUORVANE_TEST_HOOKS
namespace {
// Created at the first call and empty until a test sets it. An empty function is not called, and
// setting one removes the hook.
std::function<void()>& rows_written_hook() {
  static std::function<void()> hook;
  return hook;
}
}  // namespace
void set_template_rows_written_hook(std::function<void()> hook) { rows_written_hook() = std::move(hook); }
void template_rows_written() {
  if (rows_written_hook()) rows_written_hook()();
}
#endif

}  // namespace quorvane_lib::commands::templates
