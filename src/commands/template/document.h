// The stored text of a template document: the one reader of saved templates
// and the one writer every stored template goes through.
#pragma once

#include <string>
#include <string_view>

#include "commands/template/template.h"
#include "core/result.h"
#include "json/json.h"

namespace quorvane_lib::commands::templates {

// Reads a whole document from stored bytes in text order: a repeated member
// is "duplicate field `x`", anything but blanks after it "trailing
// characters", and every fault ends with its line and column.
Result<Template, json::Error> deserialize_template_document(std::string_view bytes);

// The compact text with every member written, absent ones as null.
Result<std::string> encode_template(const Template& document);

// error.template.encode with the given detail.
CommandError template_encode_error(std::string_view detail);

}  // namespace quorvane_lib::commands::templates
