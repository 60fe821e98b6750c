/*
 * Looks up and unpacks files held in one Brotli blob, described by a generated entry table.
 * `find_entry` is the single search behind the public lookups. A request path first goes through
 * `resolve_asset_key`, whose result is a key that `find_asset` describes and `load_asset` unpacks.
 * Nothing is cached, so each load decompresses its block again.
 */
#include "platform/shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

#include "platform/shell/asset_table_data.h"

namespace quorvane_lib::platform::shell {

namespace gen = generated;

namespace {

AssetInfo info_of(const gen::AssetEntryData& e) {
  AssetInfo info;
  info.key = e.key;
  info.mime = e.mime;
  info.block = e.block;
  info.size = gen::kAssetBlocks[e.block].size;
  // An entry's hashes are one run of the shared array: a first index of 4 and a count of 2 take
  // elements 4 and 5.
  for (std::size_t i = 0; i < e.page_hash_count; ++i)
    info.page_script_hashes.emplace_back(gen::kPageScriptHashes[e.first_page_hash + i]);
  return info;
}

// Binary search, so the generated table has to stay sorted by key in byte order; an entry out of
// place could be missed.
const gen::AssetEntryData* find_entry(std::string_view key) {
  const gen::AssetEntryData* begin = gen::kAssetEntries;
  const gen::AssetEntryData* end = begin + gen::kAssetEntryCount;
  auto it = std::lower_bound(begin, end, key,
                             [](const gen::AssetEntryData& e, std::string_view k) { return std::string_view(e.key) < k; });
  // `lower_bound` stops at the first key not less than the wanted one, which may be a different
  // key or the end.
  if (it == end || std::string_view(it->key) != key) return nullptr;
  return it;
}

}  // namespace

std::vector<AssetInfo> list_assets() {
  std::vector<AssetInfo> out;
  out.reserve(gen::kAssetEntryCount);
  for (std::size_t i = 0; i < gen::kAssetEntryCount; ++i) out.push_back(info_of(gen::kAssetEntries[i]));
  return out;
}

std::optional<AssetInfo> find_asset(std::string_view key) {
  const auto* e = find_entry(key);
  if (!e) return std::nullopt;
  return info_of(*e);
}

std::optional<std::string> load_asset(std::string_view key) {
  const auto* e = find_entry(key);
  if (!e) return std::nullopt;
  const auto& block = gen::kAssetBlocks[e->block];
  if (block.offset + block.compressed_size > gen::kAssetBlobSize) return std::nullopt;
  std::string out(block.size, '\0');
  // In and out: the buffer's capacity going in, the count of bytes written coming back.
  std::size_t decoded = out.size();
  auto result = BrotliDecoderDecompress(block.compressed_size, gen::kAssetBlob + block.offset, &decoded,
                                        reinterpret_cast<uint8_t*>(out.data()));
  // A short result is refused too, or the caller would get the text padded with the zero bytes of
  // the buffer.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != block.size) return std::nullopt;
  return out;
}

std::vector<std::string_view> global_script_hashes() {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < gen::kGlobalScriptHashCount; ++i) out.emplace_back(gen::kGlobalScriptHashes[i]);
  return out;
}

std::optional<std::string> resolve_asset_key(std::string_view path) {
  if (path.empty() || path[0] != '/') return std::nullopt;
  std::string key(path);
  if (key == "/") key = "/index.html";
  // The exact key wins before the ".html" form is tried. With only "/help.html" in the table,
  // "/help/" misses here, loses its slash and is found as "/help.html".
  if (find_entry(key)) return key;
  if (key.back() == '/') key.pop_back();
  if (!key.empty() && find_entry(key + ".html")) return key + ".html";
  return std::nullopt;
}

}  // namespace quorvane_lib::platform::shell
