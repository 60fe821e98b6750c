// Small routines shared by the template writers and the captures of pages
// and collections into a template.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/template/template.h"
#include "json/value.h"
#include "vault/records.h"

namespace quorvane_lib::commands::templates {

enum class TemplateKind { Page, Subtree, Database };
std::string_view template_kind_text(TemplateKind kind);

// Appends `"name":"<kind>"` to an object being written, with a comma first
// unless the object has no member yet.
void template_kind_field_to_json(std::string& out, std::string_view name, TemplateKind kind);

// Removes the audio blocks, keeping the order of the others.
void drop_audio_blocks(std::vector<vault::ContentBlock>& blocks);

// One member per key, the last of a repeated key kept, as a map keeps it.
void drop_repeated_members(json::Value& object);
// The member's value, or null.
json::Value* member_of(json::Value& object, std::string_view key);

}  // namespace quorvane_lib::commands::templates
