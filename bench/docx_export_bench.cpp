// A Word export of a page of 5,000 blocks (mixed types, 50 tables, 100
// pictures) beside libzip deflating the same parts alone, in the same run.
// The peak resident size is reported as the counter "peak_rss_mb".
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "export/docx/document.h"
#include "json/base64.h"

namespace {

namespace docx = quorvane_lib::export_::docx;
namespace scene = quorvane_lib::export_::scene;
namespace vault = quorvane_lib::vault;

struct Fixture {
  std::vector<vault::ContentBlock> blocks;
  scene::ExportScene scene;
};

// Built on first use and then only read, so both benchmarks work on the same page and the build
// falls outside their loops.
const Fixture& fixture() {
  static const Fixture f = [] {
    Fixture f;
    // A PNG signature and header before 20 kB of noise: the writer reads no
    // further than the header.
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x40\0\0\0\x30", 24);
    for (std::size_t i = 0; i < 20000; ++i) bytes.push_back(static_cast<char>((i * 2654435761u) >> 13));
    // The 20,024 bytes become 26,700 characters of base64, and each of the 100 scene images holds
    // its own copy.
    const std::string png = quorvane_lib::json::base64_encode(bytes);
    const char* kinds[] = {"paragraph", "heading", "list_item", "todo", "quote", "code", "callout", "bookmark"};
    for (int k = 0; k < 5000; ++k) {
      vault::ContentBlock b;
      b.id = "b" + std::to_string(k);
      b.sortOrder = k;
      // Multiples of 100 give 50 tables. The images below come at 25, 75, 125 and so on, 100 in
      // all, and cannot meet a table because their remainder by 50 is 25.
      if (k % 100 == 0) {
        b.blockType = "table";
        b.content = "Name|Value|Note\nalpha|**1**|one\nbeta|2|[two](https://x.test/2)\ngamma|3|three";
      } else if (k % 50 == 25) {
        b.blockType = "image";
        // The picture data goes into the scene and the block keeps empty content. Both use k * 40,
        // so image and block start at the same position.
        f.scene.items.push_back(scene::SceneImage{0, static_cast<float>(k * 40), 64, 30, png});
      } else {
        b.blockType = kinds[k % 8];
        b.content = "Block " + std::to_string(k) + " with *emphasis*, `code` and [a link](https://x.test/" +
                    std::to_string(k) + ") among plain words of the text";
        if (b.blockType == "list_item") b.attributes = "{\"ordered\":true,\"indent\":" + std::to_string(k % 3) + "}";
        // Headings fall where k % 8 is 1, so k % 4 is 1 too and each one gets level 2. List items
        // do vary: k = 2, 10 and 18 get indents 2, 1 and 0.
        if (b.blockType == "heading") b.attributes = "{\"level\":" + std::to_string(k % 4 + 1) + "}";
      }
      // Spans are 30 high with gaps of 10: block 3 covers 120 to 150 and block 4 starts at 160.
      // The id is copied here, before b is moved away.
      f.scene.blocks.push_back({b.id, static_cast<float>(k * 40), static_cast<float>(k * 40 + 30)});
      f.blocks.push_back(std::move(b));
    }
    f.scene.title = "Bench";
    return f;
  }();
  return f;
}

void peak(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in KiB. It is the highest value of the whole process so far and never
  // falls, so a later benchmark reports at least the peak of an earlier one.
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_BuildDocxDocument(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    auto built = docx::build_docx_document(f.blocks, "decimal", f.scene);
    if (!built) state.SkipWithError("export failed");
    benchmark::DoNotOptimize(built);
  }
  peak(state);
}

void BM_DeflateSamePartsAlone(benchmark::State& state) {
  const auto& f = fixture();
  // The parts are built once before the loop, which leaves only the packing in the measured time.
  auto same = docx::build_docx_parts(f.blocks, "decimal", f.scene);
  if (!same) {
    state.SkipWithError("parts failed");
    return;
  }
  for (auto _ : state) {
    auto packed = docx::pack_package(same->parts);
    benchmark::DoNotOptimize(packed);
  }
  peak(state);
}

BENCHMARK(BM_BuildDocxDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateSamePartsAlone)->Unit(benchmark::kMillisecond);

}  // namespace
