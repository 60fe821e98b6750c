#include "commands/template/document.h"

#include <vector>

#include "core/i18n.h"
#include "vault/records_json.h"

namespace quorvane_lib::commands::templates {

namespace {

// About the size of the compact text, a little over: a document carrying
// pictures runs to tens of MB, and growing the text step by step copied it
// over and over.
std::size_t estimated_text_size(const Template& document) {
  std::size_t size = 256;
  for (const auto& database : document.databases) {
    size += 128 + database.key.size() + database.name.size();
    for (const auto& property : database.properties)
      size += 96 + property.key.size() + property.name.size() + property.config.size();
    for (const auto& row : database.rows) {
      size += 64 + row.title.size() + (row.key ? row.key->size() : 0);
      for (const auto& [key, value] : row.values) size += 8 + key.size() + value.size();
    }
  }
  std::vector<const TemplatePage*> stack;
  for (const auto& page : document.pages) stack.push_back(&page);
  while (!stack.empty()) {
    const TemplatePage* page = stack.back();
    stack.pop_back();
    size += 384 + page->title.size();
    for (const auto& block : page->blocks)
      size += 80 + block.id.size() + block.type.size() + block.content.size() + block.attributes.size();
    if (page->ink)
      for (const auto& stroke : page->ink->strokes) size += 256 + stroke.points.size() * 2;
    for (const auto& child : page->children) stack.push_back(&child);
  }
  return size + size / 8;
}

}  // namespace

Result<Template, json::Error> deserialize_template_document(std::string_view bytes) {
  return vault::read_stored_bytes<Template>(bytes);
}

Result<std::string> encode_template(const Template& document) {
  // The writer cannot fail: invalid UTF-8 is replaced, non-finite numbers
  // become null. What it writes may still be unreadable (nested too deep);
  // the store reads its text back before keeping it.
  std::string out;
  out.reserve(estimated_text_size(document));
  json::write(out, document, json::Style::Compact);
  return out;
}

CommandError template_encode_error(std::string_view detail) {
  return CommandError::invalid(translate("error.template.encode", {{"detail", detail}}));
}

}  // namespace quorvane_lib::commands::templates
