// Applying a template document: the checks that come before any write, then
// every collection, row, page, block and stroke in one transaction.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands/collection/records.h"
#include "commands/page/page_record.h"
#include "commands/template/template.h"
#include "core/result.h"
#include "db/open.h"
#include "db/statement.h"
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

// The three key maps of a document, each key with a fresh id.
struct TemplateKeys {
  KeyMap collection_ids, property_ids, row_ids;
};
// What is checked before anything is written: the format, the version and
// every key (no two alike within a kind).
Result<TemplateKeys> check_template_document(const Template& document);
// The target: a workspace, and a live folder of it when a parent is given.
Result<void> check_template_target(sqlite3* conn, std::string_view workspace_id,
                                   const std::optional<std::string>& parent_id);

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

// --- applied with the database lock held for the rows alone ------------------
//
// A template whose rows can all be known without the database (the common
// case: no fault, no audio to resolve) is made ready first, its page files
// written, and only its rows are written under the lock, in the one
// transaction parse_template would open. Anything else goes through
// parse_template under the lock, which gives the same answer.

struct PreparedDatabase {
  db::SqlParams collection;
  std::vector<db::SqlParams> properties;
  struct Row {
    db::SqlParams row;
    std::vector<db::SqlParams> values;
  };
  std::vector<Row> rows;
  collection::CollectionView view;
};

struct PreparedPage {
  page::PageRecord record;  // its sort order is set when it is inserted
  bool text = false;
  std::vector<vault::ContentBlock> blocks;
  std::optional<vault::PageInk> ink;
  std::string body;               // its Markdown, for the search document
  std::set<std::string> titles;   // the wiki links in it
  std::filesystem::path file;     // its page file
};

struct PreparedTemplate {
  std::string workspace_id;
  std::optional<std::string> parent_id;
  std::int64_t now = 0;
  std::filesystem::path vault;
  std::vector<PreparedDatabase> databases;
  std::vector<PreparedPage> pages;  // in creation order
  std::vector<std::string> written_files;
};

// Every row of the document, checked as parse_template checks it, for the
// workspace whose vault is `vault_path`; none when anything would fail or
// needs the database first.
std::optional<PreparedTemplate> prepare_template(const Template& document, std::string_view workspace_id,
                                                 const std::optional<std::string>& parent_id,
                                                 const std::filesystem::path& vault_path);
// Writes the page files, each recorded before it is written; on a failure
// the ones written are removed and false is returned.
bool write_prepared_page_files(PreparedTemplate& prepared);
void remove_prepared_page_files(PreparedTemplate& prepared);
// Under the caller's lock: the target checks and every row in one
// transaction, committed and the catalog marked, or rolled back with the
// page files removed. When the workspace's vault moved since the files were
// written, they are removed and the document goes to parse_template.
Result<TemplateInstance> commit_prepared_template(sqlite3* conn, PreparedTemplate& prepared, const Template& document);
// The whole application: the lock taken briefly for the vault's path, then
// for the rows.
Result<TemplateInstance> instantiate_template_with_short_lock(db::Database& database, const Template& document,
                                                              std::string_view workspace_id,
                                                              const std::optional<std::string>& parent_id);

#ifdef QUORVANE_TEST_HOOKS
// Test seam: called once every row of a prepared template is written,
// before the commit (null turns it off).
void set_template_rows_written_hook(std::function<void()> hook);
void template_rows_written();
#endif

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
