/*
 * Helpers for editing template data: the JSON text of a template's kind, the removal of audio
 * blocks, and the lookup and replacement of members in a parsed object. Repeated members are to be
 * dropped before a lookup, since the lookup stops at the first match.
 */
#include "commands/template/capture_helpers.h"

#include <algorithm>

#include "json/write.h"

namespace quorvane_lib::commands::templates {

std::string_view template_kind_text(TemplateKind kind) {
  switch (kind) {
    case TemplateKind::Page:
      return "page";
    case TemplateKind::Subtree:
      return "subtree";
    case TemplateKind::Database:
      return "database";
  }
  return "page";
}

void template_kind_field_to_json(std::string& out, std::string_view name, TemplateKind kind) {
  if (!out.empty() && out.back() != '{') out += ',';
  json::append_string(out, name);
  out += ':';
  json::append_string(out, template_kind_text(kind));
}

void drop_audio_blocks(std::vector<vault::ContentBlock>& blocks) {
  std::erase_if(blocks, [](const vault::ContentBlock& block) { return block.blockType == "audio"; });
}

// The later member takes its own place, not that of the one it replaces: a:1, b:2, a:3 becomes
// b:2, a:3.
void drop_repeated_members(json::Value& object) {
  std::vector<json::Member> kept;
  for (auto& member : object.members) {
    auto same = std::find_if(kept.begin(), kept.end(), [&](const json::Member& m) { return m.key == member.key; });
    if (same != kept.end()) kept.erase(same);
    kept.push_back(std::move(member));
  }
  object.members = std::move(kept);
}

// The pointer leads into `object.members`, so it must not be used after a member is added or
// removed.
json::Value* member_of(json::Value& object, std::string_view key) {
  for (auto& member : object.members)
    if (member.key == key) return &member.value;
  return nullptr;
}

}  // namespace quorvane_lib::commands::templates
