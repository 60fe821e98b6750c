// Applying a template document: the checks that come before any write, then
// every collection, row, page, block and stroke in one transaction.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/collection/records.h"
#include "commands/page/page_record.h"
#include "commands/template/template.h"
#include "core/result.h"
#include "vault/records.h"

namespace quorvane_lib::commands::templates {

// A template key -> the id made for it.
using KeyMap = std::map<std::string, std::string, std::less<>>;

struct TemplateInstance {
  std::vector<page::PageRecord> pages;                  // in creation order
  std::vector<collection::CollectionView> collections;  // in document order
};

// Records the pair; a key already held is error.template.duplicate_key.
Result<void> insert_template_key(KeyMap& map, const std::string& key, std::string id);
// The id of `key`, or error.template.unknown_reference.
Result<std::string> lookup_template_id(const KeyMap& map, std::string_view key);

// Checks the document, then applies it in one transaction: committed and the
// workspace's catalog marked, or rolled back with every page file it wrote
// removed. The caller holds the database lock.
Result<TemplateInstance> parse_template(sqlite3* conn, const Template& document, std::string_view workspace_id,
                                        const std::optional<std::string>& parent_id);

// Writes every row of the document inside the open transaction; the page
// file paths it is about to write are appended to `created_files` first.
Result<TemplateInstance> apply_template(sqlite3* conn, const Template& document, const KeyMap& collection_ids,
                                        const KeyMap& property_ids, const KeyMap& row_ids,
                                        std::string_view workspace_id, const std::optional<std::string>& parent_id,
                                        std::vector<std::string>& created_files);

// {"pages":[...],"collections":[...]}
std::string template_instance_result_to_json(const TemplateInstance& instance);
// parse_template, its result as the instantiation commands answer it.
Result<std::string> instantiate_template_json(sqlite3* conn, const Template& document, std::string_view workspace_id,
                                              const std::optional<std::string>& parent_id);

// A created page and the template page it came from.
struct CreatedPage {
  page::PageRecord record;
  const TemplatePage* source = nullptr;
};

// Creates the page, then its children depth first.
Result<void> create_template_page_tree(sqlite3* conn, const TemplatePage& page, std::string_view workspace_id,
                                       const std::optional<std::string>& parent_id, std::vector<CreatedPage>& created,
                                       KeyMap& page_ids);

// Copies of a template page's strokes, to be rewritten.
std::vector<vault::PageInkStroke> clone_template_records(const vault::PageInk& ink);

}  // namespace quorvane_lib::commands::templates
