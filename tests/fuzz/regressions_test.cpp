// Every saved input of the fuzz targets, replayed in the ordinary
// build, plus the seeds too large to keep as files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/fuzz_targets.h"

namespace {

namespace fs = std::filesystem;

using Target = int (*)(const std::uint8_t*, std::size_t);

// Feeds stored byte files to the fuzz targets in an ordinary test run. A target aborts the process
// when one of its checks fails, so getting through the files is what passes; the count then makes
// an empty folder fail instead of passing without input. Inputs too large to store are built in
// memory by the second test and given to their target directly.
void replay(std::string_view name, Target target) {
  const fs::path folder = fs::path(QV_SOURCE_DIR) / "tests" / "fuzz" / "regressions" / std::string(name);
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().string());
    target(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    ++count;
  }
  EXPECT_GT(count, 0u) << name;
}

std::string with_selector(char selector, const std::string& text) { return std::string(1, selector) + text; }

}  // namespace

TEST(FuzzRegressions, EverySavedInputGivesAResultOrAnError) {
  replay("page_archive", qvfuzz::fuzz_page_archive);
  replay("markdown_import", qvfuzz::fuzz_markdown_import);
  replay("stored_records", qvfuzz::fuzz_stored_records);
  replay("link_paths", qvfuzz::fuzz_link_paths);
  replay("ical", qvfuzz::fuzz_ical);
}

TEST(FuzzRegressions, AMillionLevelsOfSkippedNestingForEveryReader) {
  const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
  // Bit 0 of the selector chooses bytes or text, and the bits above it, modulo 10, the record
  // type, so 0 to 19 covers both forms of all ten. 13 gives bytes and 6, the recurrence.
  for (int selector = 0; selector < 20; ++selector) {
    const std::string input = with_selector(static_cast<char>(selector), R"({"skipped":)" + deep + "}");
    qvfuzz::fuzz_stored_records(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  }
}
