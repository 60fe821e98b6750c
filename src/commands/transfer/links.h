// The `url` links of image, audio and bookmark blocks: reading a local link,
// writing a new one back, and finding a linked picture inside a vault.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "json/value.h"
#include "vault/paths.h"
#include "vault/records.h"

namespace quorvane_lib::commands::transfer {

// Not empty, an ASCII letter first, then ASCII letters, digits, "+", "-", ".".
bool is_url_scheme(std::string_view text);

struct BlockLink {
  json::Value attributes;  // the parsed object
  std::string link;
};

// The block's local `url` when its type is exactly `type`: none for
// attributes that are not a JSON object, a missing, empty or non-string
// `url`, a link with a scheme before its first ":" and a link starting "//".
std::optional<BlockLink> block_url_attribute(const vault::ContentBlock& block, std::string_view type);

// Sets one member and writes the attributes back as compact JSON, members
// in key order.
void set_block_attribute(vault::ContentBlock& block, json::Value attributes, std::string_view key, json::Value value);

// Sets `url` and writes the attributes back as compact JSON, members in key
// order.
void set_block_url_attribute(vault::ContentBlock& block, json::Value attributes, std::string_view link);

// Percent-decoded; the text as written when it is not a clean encoding of
// UTF-8.
std::string decode_link_path(std::string_view text);

// Where a link of an imported file leads.
struct LinkTarget {
  enum class Kind { inside, missing, outside };
  Kind kind = Kind::missing;
  std::filesystem::path path;  // inside: the canonical file
};

// Resolves a link against `base`, never leaving `root`: absolute links,
// drive letters and "file:" links are outside, as is any ".." that climbs
// above the root (counted on the text, before the disk is asked) and any
// symbolic link that leads out. What cannot be found is missing.
LinkTarget resolve_import_link(const std::filesystem::path& root, const std::filesystem::path& base,
                               std::string_view link);

// import.warning.link_outside_folder naming the link's last real segment.
std::string link_outside_folder_warning(std::string_view link);

// The link decoded, with "\" read as "/".
std::string decoded_slashed_link(std::string_view link);

// The picture a link names in the vault, when it is an existing regular
// image file whose canonical path stays inside the canonical vault.
std::optional<vault::VaultFile> resolve_linked_image_file(const vault::CanonicalVault& vault, std::string_view link);

// Appends `text` unless an equal text is already listed.
void push_unique(std::vector<std::string>& list, std::string text);

}  // namespace quorvane_lib::commands::transfer
