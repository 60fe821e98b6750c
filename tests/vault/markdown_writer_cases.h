// The Markdown writer's cases, read from tests/vault/fixtures: each a block
// list (a block may name the position of its parent), the collection names
// it may name and the Markdown it gives.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "json/parse.h"
#include "vault/block_fixtures.h"
#include "vault/markdown.h"

namespace qvtest {

struct MarkdownWriterCase {
  std::vector<quorvane_lib::vault::ContentBlock> blocks;
  quorvane_lib::vault::CollectionNames collections;
  std::string markdown;
};

inline std::vector<MarkdownWriterCase> markdown_writer_cases() {
  namespace json = quorvane_lib::json;
  std::ifstream file(std::string(QV_SOURCE_DIR) + "/tests/vault/fixtures/markdown_writer_cases.json", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto doc = json::parse(text);
  std::vector<MarkdownWriterCase> out;
  if (!doc || !doc->is_array()) return out;
  for (const auto& item : doc->items) {
    MarkdownWriterCase c;
    // An optional fourth element is the position of the block's parent.
    for (const auto& b : item.find("blocks")->items) {
      c.blocks.push_back(blk(b.items[0].string(), b.items[1].string(), b.items[2].string()));
      if (b.items.size() > 3) c.blocks.back().parentBlockId = c.blocks[static_cast<std::size_t>(*b.items[3].as_u64())].id;
    }
    if (const auto* names = item.find("collections"))
      for (const auto& m : names->members) c.collections[m.key] = m.value.string();
    c.markdown = item.find("markdown")->string();
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace qvtest
