// The templates the program ships, in English and French: their catalogue,
// the language their texts take, and the documents they build.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/template/capture_helpers.h"
#include "commands/template/template.h"
#include "core/i18n.h"
#include "core/result.h"
#include "json/value.h"

namespace quorvane_lib::commands::builtin_template {

struct BuiltinTemplateInfo {
  std::string id;
  std::string name;
  std::string description;
  templates::TemplateKind kind = templates::TemplateKind::Page;
};

// The ids in list order.
const std::vector<std::string_view>& builtin_template_ids();

// The entry of exactly `id` (no trimming, no case folding), in the language.
std::optional<BuiltinTemplateInfo> builtin_template_catalogue(std::string_view id, bool french);
std::vector<BuiltinTemplateInfo> collect_builtin_template_infos(const std::vector<std::string_view>& ids, bool french);
void append_builtin_template_info(std::string& out, const BuiltinTemplateInfo& info);

// The language of the built-in texts, from the stored setting and the
// environment at each call (not the language of the messages).
Result<UiLanguage> template_language(sqlite3* conn);

// The document of a built-in template, read back through the template
// reader; an unknown id is error.template.unknown_builtin.
Result<templates::Template> build_builtin_template(std::string_view id, bool french);

// The JSON objects the documents are made of.
json::Value block_value(std::string_view id, std::string_view type, std::string_view content,
                        const json::Value& attributes, std::optional<std::string_view> parent = std::nullopt);
json::Value heading_block_value(std::string_view id, int level, std::string_view content);
json::Value todo_block_value(std::string_view id, std::string_view content);
json::Value template_page_value(std::string_view title, std::string_view icon, std::vector<json::Value> blocks);
json::Value folder_page_value(std::string_view title, std::vector<json::Value> children);
json::Value build_reading_notes_page(bool french);
// The task board collection and the page that shows it.
std::pair<json::Value, json::Value> build_task_board_template(bool french);
std::vector<json::Value> default_subject_folders(bool french);

}  // namespace quorvane_lib::commands::builtin_template
