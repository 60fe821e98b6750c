// The shape of the generated asset table (written by qv-gen-assets).
#pragma once

#include <cstddef>

namespace quorvane_lib::platform::shell::generated {

struct AssetBlockData {
  std::size_t offset;
  std::size_t compressed_size;
  std::size_t size;
};

struct AssetEntryData {
  const char* key;
  std::size_t block;
  const char* mime;
  // Start of the entry's run in kPageScriptHashes: 4 here with a page_hash_count of 2 covers
  // elements 4 and 5.
  std::size_t first_page_hash;
  std::size_t page_hash_count;
};

extern const unsigned char* const kAssetBlob;
extern const std::size_t kAssetBlobSize;
// An array of unknown bound: sizeof does not compile on it here, so loops need the count declared
// next.
extern const AssetBlockData kAssetBlocks[];
extern const std::size_t kAssetBlockCount;
extern const AssetEntryData kAssetEntries[];
extern const std::size_t kAssetEntryCount;
extern const char* const kGlobalScriptHashes[];
extern const std::size_t kGlobalScriptHashCount;
// No count is declared for this one; the entries' ranges delimit it.
extern const char* const kPageScriptHashes[];

}  // namespace quorvane_lib::platform::shell::generated
