// Packing a large page against plain zlib over the same JSON text.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include "json/json.h"
#include "vault/package.h"
#include "vault/records_json.h"

namespace qv = quorvane_lib::vault;

namespace {

// Every seventh block from 0 to 4,998 is a heading: 715 headings and 4,285 paragraphs. The text
// carries the block's number, so no two blocks are the same to the compressor.
std::vector<qv::ContentBlock> big_page() {
  std::vector<qv::ContentBlock> blocks;
  for (int i = 0; i < 5000; ++i) {
    auto b = qv::new_content_block("page", i % 7 == 0 ? "heading" : "paragraph",
                                   "Block " + std::to_string(i) + " holds a sentence of ordinary notes text.",
                                   i % 7 == 0 ? "{\"level\":2}" : "{}");
    b.sortOrder = i;
    blocks.push_back(std::move(b));
  }
  return blocks;
}

const qv::PageHeader header{"Big", "markdown", "blank", std::nullopt, qv::default_page_layout(), "none"};

void BM_PackPage(benchmark::State& state) {
  // Built outside the loop, so only the packing is timed.
  auto blocks = big_page();
  for (auto _ : state) benchmark::DoNotOptimize(qv::write_page_archive("page", header, blocks, std::nullopt));
}
BENCHMARK(BM_PackPage)->Unit(benchmark::kMillisecond);

void BM_ZlibSameJson(benchmark::State& state) {
  auto blocks = big_page();
  std::string json = quorvane_lib::json::to_indented_string(qv::blocks_to_file_records(blocks));
  for (auto _ : state) {
    // The JSON is built in each run too, as the packer does.
    std::string text = quorvane_lib::json::to_indented_string(qv::blocks_to_file_records(blocks));
    // compressBound gives the largest size the result can take, so compress2 has room whatever the
    // text. It reads len as the buffer's capacity and sets it to the bytes written; out keeps its
    // full length.
    uLongf len = compressBound(text.size());
    std::string out(len, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(text.data()), text.size(), 6);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ZlibSameJson)->Unit(benchmark::kMillisecond);

void BM_ReadPage(benchmark::State& state) {
  // Packed once before the loop, so each iteration times only the reading of the same archive
  // bytes.
  auto bytes = *qv::write_page_archive("page", header, big_page(), std::nullopt);
  for (auto _ : state) benchmark::DoNotOptimize(qv::read_page_archive(bytes));
}
BENCHMARK(BM_ReadPage)->Unit(benchmark::kMillisecond);

}  // namespace
