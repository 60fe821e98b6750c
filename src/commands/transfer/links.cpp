#include "commands/transfer/links.h"

#include <algorithm>
#include <array>
#include <utility>

#include "commands/image/blob.h"
#include "commands/image/image.h"
#include "commands/transfer/import_file.h"
#include "core/i18n.h"
#include "json/parse.h"
#include "json/write.h"
#include "vault/paths.h"

namespace quorvane_lib::commands::transfer {

namespace {

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool is_url_scheme(std::string_view text) {
  if (text.empty() || !ascii_letter(text.front())) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
}

std::optional<BlockLink> block_url_attribute(const vault::ContentBlock& block, std::string_view type) {
  if (block.blockType != type) return std::nullopt;
  auto parsed = json::parse(block.attributes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json::Value* url = parsed->find("url");
  if (!url || !url->is_string() || url->string().empty()) return std::nullopt;
  std::string link = url->string();
  auto colon = link.find(':');
  if (colon != std::string::npos && is_url_scheme(std::string_view(link).substr(0, colon))) return std::nullopt;
  if (link.starts_with("//")) return std::nullopt;
  return BlockLink{std::move(parsed).value(), std::move(link)};
}

void set_block_url_attribute(vault::ContentBlock& block, json::Value attributes, std::string_view link) {
  // Key order, one member per key (the last one read wins, as a map keeps it).
  std::vector<json::Member> members;
  for (auto& member : attributes.members) {
    auto same = std::find_if(members.begin(), members.end(), [&](const json::Member& m) { return m.key == member.key; });
    if (same != members.end()) same->value = std::move(member.value);
    else members.push_back(std::move(member));
  }
  auto url = std::find_if(members.begin(), members.end(), [](const json::Member& m) { return m.key == "url"; });
  if (url != members.end()) url->value = json::Value::from_string(std::string(link));
  else members.push_back(json::Member{"url", json::Value::from_string(std::string(link))});
  std::stable_sort(members.begin(), members.end(),
                   [](const json::Member& a, const json::Member& b) { return a.key < b.key; });
  block.attributes = json::to_string(json::Value::object(std::move(members)));
}

std::string decode_link_path(std::string_view text) {
  auto decoded = percent_decode_header(text);
  if (!decoded) return std::string(text);
  return std::move(decoded).value();
}

std::optional<vault::VaultFile> resolve_linked_image_file(const std::filesystem::path& vault, std::string_view link) {
  auto relative = image::check_vault_image_path(decode_link_path(link));
  if (!relative) return std::nullopt;
  auto source = vault::canonical_vault_file(vault, *relative);
  if (!source) return std::nullopt;
  return vault::VaultFile{std::move(relative).value(), std::move(*source)};
}

void push_unique(std::vector<std::string>& list, std::string text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
}

}  // namespace quorvane_lib::commands::transfer
