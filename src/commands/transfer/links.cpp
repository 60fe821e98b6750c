/*
 * Reads and rewrites the links held in block attributes, and decides where a link leads on disk.
 * block_url_attribute returns the parsed attributes together with the link, so a caller can change
 * the url and hand them to set_block_url_attribute without parsing again. Links of an imported
 * file are judged first on their decoded text and then on the canonical path. Links to vault
 * pictures go through the image path check and the vault's own lookup instead.
 */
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
#include "vault/unicode.h"

namespace quorvane_lib::commands::transfer {

namespace {

// Plain ranges keep this independent of the locale, and bytes of a multi-byte UTF-8 character
// simply give false.
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// "https" and "git+ssh" pass, "1a" and "my file" do not. A lone drive letter passes too, so
// block_url_attribute gives no link for "C:\a.png".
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
  // Only the text before the first colon counts: "my photo: 1.png" stays a local link because of
  // its space, while "photo:1.png" is taken to have a scheme.
  if (colon != std::string::npos && is_url_scheme(std::string_view(link).substr(0, colon))) return std::nullopt;
  if (link.starts_with("//")) return std::nullopt;
  // The link is a copy of the string, so moving the parsed object out, which `url` points into,
  // does not disturb it.
  return BlockLink{std::move(parsed).value(), std::move(link)};
}

// Setting "a" to 5 in {"b":1,"a":2,"b":3} first folds the two "b" members into one with 3, then
// replaces "a", and writes {"a":5,"b":3}. A key that is not there yet is added.
void set_block_attribute(vault::ContentBlock& block, json::Value attributes, std::string_view key, json::Value value) {
  // Key order, one member per key (the last one read wins, as a map keeps it).
  std::vector<json::Member> members;
  for (auto& member : attributes.members) {
    auto same = std::find_if(members.begin(), members.end(), [&](const json::Member& m) { return m.key == member.key; });
    if (same != members.end()) same->value = std::move(member.value);
    else members.push_back(std::move(member));
  }
  auto at = std::find_if(members.begin(), members.end(), [&](const json::Member& m) { return m.key == key; });
  if (at != members.end()) at->value = std::move(value);
  else members.push_back(json::Member{std::string(key), std::move(value)});
  std::stable_sort(members.begin(), members.end(),
                   [](const json::Member& a, const json::Member& b) { return a.key < b.key; });
  block.attributes = json::to_string(json::Value::object(std::move(members)));
}

void set_block_url_attribute(vault::ContentBlock& block, json::Value attributes, std::string_view link) {
  set_block_attribute(block, std::move(attributes), "url", json::Value::from_string(std::string(link)));
}

std::string decode_link_path(std::string_view text) {
  auto decoded = percent_decode_header(text);
  if (!decoded) return std::string(text);
  return std::move(decoded).value();
}

// Decoding comes first so that an encoded backslash is turned as well: "a%5Cb" becomes "a/b".
std::string decoded_slashed_link(std::string_view link) {
  std::string t = decode_link_path(link);
  std::replace(t.begin(), t.end(), '\\', '/');
  return t;
}

LinkTarget resolve_import_link(const std::filesystem::path& root, const std::filesystem::path& base,
                               std::string_view link) {
  namespace fs = std::filesystem;
  const LinkTarget outside{LinkTarget::Kind::outside, {}};
  const LinkTarget missing{LinkTarget::Kind::missing, {}};
  const std::string t = decoded_slashed_link(link);
  // These tests see the decoded text with its slashes turned, so a link written "\\host\x" is
  // caught by the leading "/" test below.
  if (t.size() >= 2 && t[1] == ':' && ascii_letter(t[0])) return outside;
  if (t.starts_with("/")) return outside;
  if (t.size() >= 5 && vault::ascii_lower(std::string_view(t).substr(0, 5)) == "file:") return outside;
  // A path stops at its first NUL for the system: such a link names no file.
  if (t.find('\0') != std::string::npos) return missing;
  std::error_code ec;
  // canonical fails on a path that does not exist, so a root or base that is gone makes the link
  // missing.
  const fs::path canonical_root = fs::canonical(root, ec);
  if (ec) return missing;
  const fs::path canonical_base = fs::canonical(base, ec);
  if (ec) return missing;
  // The number of folders between root and base, which is how many ".." the link may spend. Root
  // /r with base /r/a/b gives 2.
  std::size_t depth = 0;
  if (canonical_base != canonical_root) {
    if (!vault::lies_under(canonical_base, canonical_root)) return outside;
    depth = static_cast<std::size_t>(std::distance(canonical_base.begin(), canonical_base.end()) -
                                     std::distance(canonical_root.begin(), canonical_root.end()));
  }
  std::size_t start = 0;
  // The bound includes the end so that the last segment is seen. An empty link is one empty
  // segment, changes no depth and resolves to the base itself.
  while (start <= t.size()) {
    std::size_t end = t.find('/', start);
    if (end == std::string::npos) end = t.size();
    std::string_view segment = std::string_view(t).substr(start, end - start);
    // With depth 1, "a/../../x" goes 2, 1, 0, 1 and passes, while "../../x" is refused at its
    // second "..".
    if (segment == "..") {
      if (depth == 0) return outside;
      --depth;
    } else if (!segment.empty() && segment != ".") {
      ++depth;
    }
    start = end + 1;
  }
  const fs::path file = fs::canonical(canonical_base / t, ec);
  if (ec) return missing;
  // The count above cannot see symbolic links, so the canonical result is checked against the root
  // again. Inside does not mean a regular file: a folder gives it too.
  if (file == canonical_root || vault::lies_under(file, canonical_root)) return LinkTarget{LinkTarget::Kind::inside, file};
  return outside;
}

// "../../pics/a.png" is named "a.png"; a link made only of dots and slashes leaves the name empty.
// The name is a view into `t`, which has to outlive the translate call.
std::string link_outside_folder_warning(std::string_view link) {
  const std::string t = decoded_slashed_link(link);
  std::string_view name;
  std::size_t start = 0;
  while (start <= t.size()) {
    std::size_t end = t.find('/', start);
    if (end == std::string::npos) end = t.size();
    std::string_view segment = std::string_view(t).substr(start, end - start);
    if (!segment.empty() && segment != "." && segment != "..") name = segment;
    start = end + 1;
  }
  return translate("import.warning.link_outside_folder", {{"file", name}});
}

std::optional<vault::VaultFile> resolve_linked_image_file(const vault::CanonicalVault& vault, std::string_view link) {
  // Backslashes are not turned here; the check gets the decoded link otherwise as written.
  auto relative = image::check_vault_image_path(decode_link_path(link));
  if (!relative) return std::nullopt;
  auto source = vault.file(*relative);
  if (!source) return std::nullopt;
  return vault::VaultFile{std::move(relative).value(), std::move(*source)};
}

// A linear search that keeps the order of first appearance.
void push_unique(std::vector<std::string>& list, std::string text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
}

}  // namespace quorvane_lib::commands::transfer
