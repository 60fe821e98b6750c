// The interface's files, compiled into the program as Brotli blocks.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_lib::platform::shell {

struct AssetInfo {
  std::string_view key;  // "/index.html"
  std::string_view mime;
  std::size_t block = 0;
  std::size_t size = 0;  // decompressed bytes
  std::vector<std::string_view> page_script_hashes;  // HTML pages only
};

// Every key of the table, in byte order.
std::vector<AssetInfo> list_assets();
std::optional<AssetInfo> find_asset(std::string_view key);
// The decompressed bytes of the asset, or none for an unknown key or a
// damaged block.
std::optional<std::string> load_asset(std::string_view key);
// The hashes of every script file of the table, in the policy's source form.
std::vector<std::string_view> global_script_hashes();

// The asset key that a request path names: "/" is the start page and a
// folder-like path "/x" is served from "/x.html" when that exists. None when
// the path is not in the table.
std::optional<std::string> resolve_asset_key(std::string_view path);

}  // namespace quorvane_lib::platform::shell
