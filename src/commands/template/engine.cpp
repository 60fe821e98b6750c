#include "commands/template/engine.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <utility>

#include "commands/content/audio_hooks.h"
#include "commands/content/content_save.h"
#include "commands/content/page_links.h"
#include "commands/template/capture_helpers.h"
#include "commands/transfer/links.h"
#include "core/i18n.h"
#include "core/ids.h"
#include "db/statement.h"
#include "json/parse.h"
#include "json/write.h"
#include "vault/ink_store.h"
#include "vault/paths.h"
#include "vault/records_json.h"
#include "vault/task_catalog.h"

namespace quorvane_lib::commands::templates {

namespace {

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
    return property.config;
  }
  json::Value object = std::move(parsed).value();
  drop_repeated_members(object);
  for (const auto& [name, map] : references) {
    json::Value* member = member_of(object, name);
    if (!member) continue;
    if (!member->is_string()) return invalid("error.template.property_config", {{"key", property.key}});
    auto id = lookup_template_id(*map, member->string());
    if (!id) return std::move(id).error();
    *member = json::Value::from_string(std::move(id).value());
  }
  return vault::json_value_to_string(object);
}

Result<std::string> relation_cell(const std::string& text, const KeyMap& row_ids) {
  auto parsed = json::parse(text, {json::Input::Bytes});
  bool strings = parsed && parsed->is_array();
  if (strings)
    for (const auto& item : parsed->items) strings = strings && item.is_string();
  if (!strings) return invalid("error.template.relation_value", {{"value", text}});
  std::string out = "[";
  for (std::size_t i = 0; i < parsed->items.size(); ++i) {
    auto id = lookup_template_id(row_ids, parsed->items[i].string());
    if (!id) return std::move(id).error();
    if (i) out += ",";
    json::append_string(out, *id);
  }
  return out + "]";
}

Result<collection::CollectionView> apply_database(sqlite3* conn, const TemplateDatabase& database,
                                                   const KeyMap& collection_ids, const KeyMap& property_ids,
                                                   const KeyMap& row_ids, std::string_view workspace_id,
                                                   std::int64_t now) {
  if (!listed(kViewTypes, database.viewType))
    return invalid("error.unknown.collection_view", {{"value", database.viewType}});
  auto id = lookup_template_id(collection_ids, database.key);
  if (!id) return std::move(id).error();
  db::SqlParams collection{*id, std::string(workspace_id), database.name, database.viewType, now};
  QV_TRY_DB(db::execute_sql(conn,
                            "INSERT INTO collections (id, workspace_id, name, view_type, created_at, updated_at) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
                            db::ParamList{collection}));

  auto insert_property = db::prepare(conn,
                                     "INSERT INTO collection_properties (id, collection_id, name, property_type, "
                                     "config, sort_order) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  if (!insert_property) return db::to_command_error(insert_property.error());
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
  if (!parsed || !parsed->is_object()) return ok();
  json::Value object = std::move(parsed).value();
  drop_repeated_members(object);
  json::Value* member = member_of(object, mention ? "pageId" : "collectionId");
  if (!member || !member->is_string() || member->string().empty()) return ok();
  auto id = lookup_template_id(mention ? page_ids : collection_ids, member->string());
  if (!id) return std::move(id).error();
  *member = json::Value::from_string(std::move(id).value());
  if (mention) {
    if (json::Value* workspace = member_of(object, "workspaceId"))
      *workspace = json::Value::from_string(std::string(workspace_id));
    else
      object.members.push_back({"workspaceId", json::Value::from_string(std::string(workspace_id))});
  }
  block.attributes = vault::json_value_to_string(object);
  return ok();
}

struct FilledPage {
  std::string page_id;
  std::vector<vault::ContentBlock> blocks;
};

Result<FilledPage> fill_text_page(sqlite3* conn, const CreatedPage& created, const KeyMap& collection_ids,
                                  const KeyMap& page_ids, std::string_view workspace_id, std::int64_t now) {
  const std::string& page_id = created.record.id;
  const TemplatePage& source = *created.source;
  std::vector<vault::ContentBlock> blocks;
  blocks.reserve(source.blocks.size());
  for (std::size_t i = 0; i < source.blocks.size(); ++i)
    blocks.push_back(vault::file_block_to_content_block(source.blocks[i], page_id, static_cast<std::int64_t>(i)));
  KeyMap block_ids;
  if (blocks.empty()) {
    blocks.push_back(vault::new_paragraph_block(page_id));
  } else {
    for (const auto& block : blocks) {
      if (!listed(kBlockTypes, block.blockType))
        return invalid("error.unknown.block_type", {{"value", block.blockType}});
      QV_TRY(insert_template_key(block_ids, block.id, new_id()));
    }
    for (auto& block : blocks) {
      block.id = block_ids.find(block.id)->second;
      if (block.parentBlockId) {
        auto parent = lookup_template_id(block_ids, *block.parentBlockId);
        if (!parent) return std::move(parent).error();
        block.parentBlockId = std::move(parent).value();
      }
      if (auto link = transfer::block_url_attribute(block, "image"))
        return invalid("error.template.vault_picture", {{"url", link->link}});
      QV_TRY(rewrite_reference(block, collection_ids, page_ids, workspace_id));
    }
  }
  QV_TRY(content::resolve_block_audio_anchor(conn, page_id, blocks));
  QV_TRY(content::copy_audio_of_blocks(conn, page_id, blocks));
  QV_TRY(content::replace_page_blocks(conn, page_id, blocks, now));
  if (source.ink) {
    std::vector<vault::PageInkStroke> strokes = clone_template_records(*source.ink);
    for (auto& stroke : strokes) {
      if (!stroke.anchorBlockId) continue;
      auto anchor = lookup_template_id(block_ids, *stroke.anchorBlockId);
      if (!anchor) return std::move(anchor).error();
      stroke.anchorBlockId = std::move(anchor).value();
    }
    // The strokes go to the page's own layer, whatever page index they name.
    vault::PageInk ink{std::nullopt, source.ink->paperStyle, source.ink->width, source.ink->height,
                       std::move(strokes)};
    QV_TRY(vault::add_ink_strokes(conn, page_id, ink, content::resolve_audio_anchor));
  }
  return FilledPage{page_id, std::move(blocks)};
}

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
    if (entry.record.pageType != "markdown") continue;
    auto filled = fill_text_page(conn, entry, collection_ids, page_ids, workspace_id, now);
    if (!filled) return std::move(filled).error();
    links.push_back(std::move(filled).value());
  }
  for (const auto& link : links) {
    auto path = vault::resolve_page_file_path(conn, link.page_id);
    if (!path) return std::move(path).error();
    // Recorded before the file exists, so a failure from here removes it.
    created_files.push_back(path->string());
    QV_TRY(content::index_page_links(conn, link.page_id, link.blocks));
  }
  std::vector<page::PageRecord> records;
  records.reserve(created.size());
  for (auto& entry : created) records.push_back(std::move(entry.record));
  return records;
}

}  // namespace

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

Result<void> create_template_page_tree(sqlite3* conn, const TemplatePage& page, std::string_view workspace_id,
                                       const std::optional<std::string>& parent_id, std::vector<CreatedPage>& created,
                                       KeyMap& page_ids) {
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
  if (page.headingNumbering && *page.headingNumbering != "none") {
    QV_TRY(vault::parse_heading_numbering(*page.headingNumbering));
    QV_TRY_DB(db::execute_sql(conn, "UPDATE pages SET heading_numbering = ?2 WHERE id = ?1",
                              db::TwoTexts{record->id, *page.headingNumbering}));
    record->headingNumbering = *page.headingNumbering;
  }
  if (page.key) page_ids.emplace(*page.key, record->id);
  std::string id = record->id;
  created.push_back({std::move(record).value(), &page});
  for (const auto& child : page.children)
    QV_TRY(create_template_page_tree(conn, child, workspace_id, id, created, page_ids));
  return ok();
}

Result<TemplateInstance> apply_template(sqlite3* conn, const Template& document, const KeyMap& collection_ids,
                                        const KeyMap& property_ids, const KeyMap& row_ids,
                                        std::string_view workspace_id, const std::optional<std::string>& parent_id,
                                        std::vector<std::string>& created_files) {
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
    if (!parent || *parent != workspace_id) return invalid("error.template.parent");
  }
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

Result<TemplateInstance> parse_template(sqlite3* conn, const Template& document, std::string_view workspace_id,
                                        const std::optional<std::string>& parent_id) {
  if (document.format != "quorvane.template") return invalid("error.template.format");
  if (document.version >= 2)
    return invalid("error.template.newer", {{"version", std::to_string(document.version)}});
  KeyMap collection_ids, property_ids, row_ids;
  for (const auto& database : document.databases) {
    QV_TRY(insert_template_key(collection_ids, database.key, new_id()));
    for (const auto& property : database.properties) QV_TRY(insert_template_key(property_ids, property.key, new_id()));
    for (const auto& row : database.rows)
      if (row.key) QV_TRY(insert_template_key(row_ids, *row.key, new_id()));
  }
  {
    KeyMap page_keys;
    std::vector<const TemplatePage*> stack;
    for (const auto& page : document.pages) stack.push_back(&page);
    while (!stack.empty()) {
      const TemplatePage* page = stack.back();
      stack.pop_back();
      if (page->key) QV_TRY(insert_template_key(page_keys, *page->key, std::string()));
      for (const auto& child : page->children) stack.push_back(&child);
    }
  }

  QV_TRY_DB(db::run_statement(conn, "BEGIN DEFERRED"));
  std::vector<std::string> created_files;
  auto applied = apply_template(conn, document, collection_ids, property_ids, row_ids, workspace_id, parent_id,
                                created_files);
  if (applied) {
    auto committed = db::run_statement(conn, "COMMIT");
    if (committed) {
      vault::task_catalog::mark_catalog_changed(workspace_id);
      return applied;
    }
    applied = db::to_command_error(committed.error());
  }
  (void)db::run_statement(conn, "ROLLBACK");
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

}  // namespace quorvane_lib::commands::templates
