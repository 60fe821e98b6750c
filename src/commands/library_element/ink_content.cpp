/*
 * Parses an ink element's stored text into strokes through the JSON mappings declared in its
 * header.
 */
#include "commands/library_element/ink_content.h"

#include "vault/records_json.h"

namespace quorvane_lib::commands::library_element {

Result<InkContent, json::Error> read_ink_content(std::string_view text) {
  return vault::read_stored_text<InkContent>(text);
}

}  // namespace quorvane_lib::commands::library_element
