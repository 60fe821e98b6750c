// A page-sized document (10,000 blocks, about 5 MB) read and written through
// the record layer, and the same text through plain nlohmann-json.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"

namespace bench {

namespace json = quorvane_lib::json;

// Builds 10,000 synthetic blocks, serialises them once through the record layer and feeds that
// same text to every benchmark. Reading, writing and the round trip are each measured twice,
// through typed records and through a generic nlohmann tree, so the pairs can be compared. The
// write-only cases parse before their loop, which keeps reading out of their time.
struct Block {
  std::string id;
  std::string type;
  std::string content;
  std::string attributes;
  std::optional<std::string> parent_block_id;
};
// Ties each JSON key to a member. The key parentBlockId differs from its member's name, and that
// member is optional because headings have no parent.
inline auto json_mapping(json::tag<Block>) {
  return json::record<Block>("FileBlock", json::field("id", &Block::id), json::field("type", &Block::type),
                             json::field("content", &Block::content), json::field("attributes", &Block::attributes),
                             json::field("parentBlockId", &Block::parent_block_id));
}

std::vector<Block> make_blocks() {
  std::vector<Block> blocks;
  blocks.reserve(10000);
  std::string text =
      "Photosynthesis converts light energy into chemical energy stored in glucose; the light-dependent "
      "reactions take place in the thylakoid membranes, the Calvin cycle in the stroma. Note: \"ATP\" and "
      "NADPH carry the energy between both stages.\tRevise the diagram on page 4 before the exam, and compare "
      "it with the notes taken during the second lecture of the term (unité 3, révision).";
  for (int i = 0; i < 10000; ++i) {
    char id[40];
    // Block 123 gets 0190f3a2-7c1e-7d4b-9a23-000000000123: 36 characters, which fit the buffer
    // with their terminator. The last group is the index, so ids are unique.
    std::snprintf(id, sizeof id, "0190f3a2-7c1e-7d4b-9a%02d-%012d", i % 100, i);
    Block b;
    b.id = id;
    b.type = i % 10 == 0 ? "heading" : "paragraph";
    // Lengths run from 200 to 379 bytes. Since 37 and 180 share no factor, any 180 consecutive
    // blocks take each length once; block 5 gets 200 + 185 % 180 = 205.
    b.content = text.substr(0, 200 + (i * 37) % 180);
    b.attributes = i % 10 == 0 ? R"({"level":2,"collapsed":false})" : R"({"align":"left","indent":0})";
    // The parent is the heading that opens the group of ten: block 27 points at block 20. It has a
    // lower index, so it is already in the vector.
    if (i % 10 != 0) b.parent_block_id = blocks[static_cast<std::size_t>(i - i % 10)].id;
    blocks.push_back(std::move(b));
  }
  return blocks;
}

const std::string& document() {
  // Serialised on the first call and kept for the whole run. Callers fetch it before their loop,
  // so building it is not timed, except in DocumentSize when that runs alone.
  static const std::string text = json::to_indented_string(make_blocks());
  return text;
}

void RecordRead(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto blocks = json::read_document<std::vector<Block>>(text, {json::Input::Bytes});
    benchmark::DoNotOptimize(blocks);
  }
  // Counts input bytes only, which makes the reported rate comparable with NlohmannParse.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(RecordRead)->Unit(benchmark::kMillisecond);

void RecordWrite(benchmark::State& state) {
  auto blocks = *json::read_document<std::vector<Block>>(document(), {json::Input::Bytes});
  for (auto _ : state) {
    // The string is created and destroyed within the iteration, so its allocation and release are
    // part of the cost.
    std::string out = json::to_indented_string(blocks);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(RecordWrite)->Unit(benchmark::kMillisecond);

void RecordReadWrite(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto blocks = json::read_document<std::vector<Block>>(text, {json::Input::Bytes});
    std::string out = json::to_indented_string(*blocks);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(RecordReadWrite)->Unit(benchmark::kMillisecond);

void NlohmannParse(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto j = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(NlohmannParse)->Unit(benchmark::kMillisecond);

void NlohmannDump(benchmark::State& state) {
  auto j = nlohmann::json::parse(document());
  for (auto _ : state) {
    // Indents by two spaces. nlohmann's default object type sorts its keys, so attributes comes
    // before id here, unlike the order in the record mapping.
    std::string out = j.dump(2);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(NlohmannDump)->Unit(benchmark::kMillisecond);

void NlohmannParseDump(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto j = nlohmann::json::parse(text);
    std::string out = j.dump(2);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(NlohmannParseDump)->Unit(benchmark::kMillisecond);

void DocumentSize(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(document().size());
  state.counters["bytes"] = static_cast<double>(document().size());
}
BENCHMARK(DocumentSize)->Iterations(1);

}  // namespace bench
