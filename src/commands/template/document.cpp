#include "commands/template/document.h"

#include "core/i18n.h"
#include "vault/records_json.h"

namespace quorvane_lib::commands::templates {

Result<Template, json::Error> deserialize_template_document(std::string_view bytes) {
  return vault::read_stored_bytes<Template>(bytes);
}

Result<std::string> encode_template(const Template& document) {
  // The writer cannot fail: invalid UTF-8 is replaced, non-finite numbers
  // become null. What it writes may still be unreadable (nested too deep);
  // the store reads its text back before keeping it.
  return json::to_compact_string(document);
}

CommandError template_encode_error(std::string_view detail) {
  return CommandError::invalid(translate("error.template.encode", {{"detail", detail}}));
}

}  // namespace quorvane_lib::commands::templates
