#include "reports/store/store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "core/read_file.h"
#include "reports/consent.h"
#include "test_support/temp_dir.h"

namespace fs = std::filesystem;
namespace json = quorvane_lib::json;
using namespace quorvane_lib::reports;
using namespace quorvane_lib::reports::store;

namespace {

std::string read(const fs::path& path) { return quorvane_lib::read_whole_file(path).value_or(""); }

void touch(const fs::path& path) { std::ofstream(path) << "x"; }

std::vector<std::string> names(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

client::Envelope event_envelope() {
  client::Client reporting(client::ClientOptions{});
  client::Event event = reporting.new_event();
  event.message = "boom";
  client::Envelope envelope;
  envelope.event_id = client::hyphenated_id(event.event_id);
  envelope.event = std::move(event);
  return envelope;
}

json::Value parse(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? std::move(value).value() : json::Value();
}

// The store's tests run with consent, as most runs do.
class StoreReportEnvelope : public ::testing::Test {
 protected:
  void SetUp() override { set_report_consent(true); }
  void TearDown() override { set_report_consent(false); }
};

}  // namespace

TEST_F(StoreReportEnvelope, WritesTheThreeLinesUnderATimedNameAndLeavesNoTemporaryFile) {
  qvtest::TempDir dir;
  ReportStore reports(dir.path() / "reports");
  client::Envelope envelope = event_envelope();
  ASSERT_TRUE(store_report_envelope(reports, envelope));

  auto stored = list_stored_envelopes(reports.folder());
  ASSERT_EQ(stored.size(), 1u);
  static const std::regex name("^\\d{16}-[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.envelope$");
  EXPECT_TRUE(std::regex_match(stored[0].filename().string(), name)) << stored[0];
  EXPECT_EQ(names(reports.folder()).size(), 1u) << "a temporary file was left";

  std::string content = read(stored[0]);
  ASSERT_EQ(content.back(), '\n');
  std::vector<std::string> lines;
  std::istringstream in(content);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "{\"event_id\":\"" + envelope.event_id + "\"}");
  EXPECT_EQ(lines[1], "{\"length\":" + std::to_string(lines[2].size()) + ",\"type\":\"event\"}");
  json::Value event = parse(lines[2]);
  EXPECT_EQ(event.find("event_id")->string(), client::compact_id(envelope.event_id));
  EXPECT_EQ(event.find("message")->string(), "boom");
}

TEST_F(StoreReportEnvelope, NamesPerformanceOnlyEnvelopesTiming) {
  qvtest::TempDir dir;
  ReportStore reports(dir.path());
  client::Envelope timing;
  timing.event_id = "e";
  timing.items.push_back({"transaction", "{}"});
  ASSERT_TRUE(store_report_envelope(reports, timing));
  auto [timing_files, others] = split_timing_envelopes(list_stored_envelopes(dir.path()));
  EXPECT_EQ(timing_files.size(), 1u);
  EXPECT_TRUE(others.empty());
  EXPECT_EQ(read(timing_files[0]), "{\"event_id\":\"e\"}\n{\"length\":2,\"type\":\"transaction\"}\n{}\n");
}

TEST_F(StoreReportEnvelope, PrunesToAHundredGivingUpTimingFilesFirst) {
  for (bool with_timing : {true, false}) {
    qvtest::TempDir dir;
    for (int i = 0; i < 100; ++i) {
      char name[64];
      bool timing = with_timing && (i == 30 || i == 60);
      std::snprintf(name, sizeof name, "%016d-old%s.envelope", 1000 + i, timing ? "-timing" : "");
      touch(dir.path() / name);
    }
    ReportStore reports(dir.path());
    ASSERT_TRUE(store_report_envelope(reports, event_envelope()));
    auto left = names(dir.path());
    EXPECT_EQ(left.size(), 100u);
    std::string gone = with_timing ? "0000000000001030-old-timing.envelope" : "0000000000001000-old.envelope";
    EXPECT_EQ(std::count(left.begin(), left.end(), gone), 0) << gone;
    // The next store goes by what the store knows of the folder, and a file
    // deleted meanwhile by someone else costs nothing.
    fs::remove(dir.path() / "0000000000001099-old.envelope");
    reports.relist();
    ASSERT_TRUE(store_report_envelope(reports, event_envelope()));
    ASSERT_TRUE(store_report_envelope(reports, event_envelope()));
    left = names(dir.path());
    EXPECT_EQ(left.size(), 100u);
    gone = with_timing ? "0000000000001060-old-timing.envelope" : "0000000000001001-old.envelope";
    EXPECT_EQ(std::count(left.begin(), left.end(), gone), 0) << gone;
    EXPECT_EQ(std::count(left.begin(), left.end(), "0000000000001002-old.envelope"), 1);
  }
}

TEST_F(StoreReportEnvelope, StoresNothingWhenTheFolderIsAFile) {
  qvtest::TempDir dir;
  touch(dir.path() / "reports");
  ReportStore reports(dir.path() / "reports");
  EXPECT_FALSE(store_report_envelope(reports, event_envelope()));
  EXPECT_EQ(read(dir.path() / "reports"), "x");
}

TEST_F(StoreReportEnvelope, StoresOnlyBugReportsWithoutConsent) {
  qvtest::TempDir dir;
  ReportStore reports(dir.path() / "reports");
  set_report_consent(false);
  client::Envelope timing;
  timing.event_id = "00000000-0000-0000-0000-000000000000";
  timing.items.push_back({"transaction", "{}"});
  EXPECT_FALSE(store_report_envelope(reports, timing));
  EXPECT_FALSE(store_report_envelope(reports, event_envelope()));
  EXPECT_TRUE(list_stored_envelopes(reports.folder()).empty());
  client::Envelope bug = event_envelope();
  bug.event->tags["kind"] = "bug-report";
  EXPECT_TRUE(store_report_envelope(reports, bug));
  EXPECT_EQ(list_stored_envelopes(reports.folder()).size(), 1u);
}

TEST(ListStoredEnvelopes, TakesRegularEnvelopeFilesOnlyOldestFirst) {
  qvtest::TempDir dir;
  touch(dir.path() / "0000000000000002-b.envelope");
  touch(dir.path() / "0000000000000001-a.envelope");
  touch(dir.path() / "0000000000000003-c.envelope.tmp");
  touch(dir.path() / "notes.txt");
  touch(dir.path() / "target");
  fs::create_symlink(dir.path() / "target", dir.path() / "0000000000000000-x.envelope");
  fs::create_directory(dir.path() / "0000000000000000-y.envelope");
  auto listed = list_stored_envelopes(dir.path());
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].filename(), "0000000000000001-a.envelope");
  EXPECT_EQ(listed[1].filename(), "0000000000000002-b.envelope");
  EXPECT_TRUE(list_stored_envelopes(dir.path() / "missing").empty());
}

TEST(SplitTimingEnvelopes, KeepsTheOrderOfEachList) {
  std::vector<fs::path> paths = {"/r/1-a-timing.envelope", "/r/2-b.envelope", "/r/3-timing-c.envelope",
                                 "/r/4-d-timing.envelope", "/r/5-\xff.envelope"};
  auto [timing, other] = split_timing_envelopes(paths);
  EXPECT_EQ(timing, (std::vector<fs::path>{"/r/1-a-timing.envelope", "/r/4-d-timing.envelope"}));
  EXPECT_EQ(other, (std::vector<fs::path>{"/r/2-b.envelope", "/r/3-timing-c.envelope", "/r/5-\xff.envelope"}));
}

TEST(RewriteDebugImages, TurnsSymbolicImagesIntoElfAndGivesFramesTheirImage) {
  json::Value event = parse(R"({
    "debug_meta": {"images": [
      {"type": "symbolic", "id": "abc", "name": "/usr/lib/libx.so", "image_addr": "0x1000", "image_size": 256},
      {"type": "symbolic", "image_addr": 4096, "image_size": 16},
      {"type": "macho", "id": "kept", "image_addr": "0x0", "image_size": 99999},
      "not an object"
    ]},
    "exception": {"values": [{"stacktrace": {"frames": [
      {"instruction_addr": "0x10ff"}, {"instruction_addr": "0x1100"}, {"instruction_addr": "0x1000"},
      {"instruction_addr": 4100}, {"function": "no address"}
    ]}}]},
    "threads": {"values": [{"stacktrace": {"frames": [{"instruction_addr": "0x0x+1080"}]}}]}
  })");
  rewrite_debug_images(event);
  json::Value expected = parse(R"({
    "debug_meta": {"images": [
      {"type": "elf", "image_addr": "0x1000", "image_size": 256, "debug_id": "abc", "code_file": "/usr/lib/libx.so"},
      {"type": "elf", "image_addr": 4096, "image_size": 16},
      {"type": "macho", "id": "kept", "image_addr": "0x0", "image_size": 99999},
      "not an object"
    ]},
    "exception": {"values": [{"stacktrace": {"frames": [
      {"instruction_addr": "0x10ff", "image_addr": "0x1000"}, {"instruction_addr": "0x1100"},
      {"instruction_addr": "0x1000", "image_addr": "0x1000"}, {"instruction_addr": 4100}, {"function": "no address"}
    ]}}]},
    "threads": {"values": [{"stacktrace": {"frames": [{"instruction_addr": "0x0x+1080", "image_addr": "0x1000"}]}}]}
  })");
  EXPECT_EQ(json::to_string(event), json::to_string(expected));
}

TEST(ReadAddress, HexTextOfAtMost64Bits) {
  const std::pair<json::Value, std::optional<std::uint64_t>> cases[] = {
      {json::Value::from_string("0x1000"), 0x1000},
      {json::Value::from_string("1000"), 0x1000},
      {json::Value::from_string("0x0x+ff"), 0xff},
      {json::Value::from_string("0xFFFFFFFFFFFFFFFF"), 0xFFFFFFFFFFFFFFFFull},
      {json::Value::from_string("0x0000000000000000001"), 1},
      {json::Value::from_string("0x10000000000000000"), std::nullopt},
      {json::Value::from_string("0x"), std::nullopt},
      {json::Value::from_string("0X10"), std::nullopt},
      {json::Value::from_string("-1"), std::nullopt},
      {json::Value::from_string("0x1g"), std::nullopt},
      {json::Value::from_uint(4096), std::nullopt},
  };
  for (const auto& [value, address] : cases) EXPECT_EQ(read_address(value), address) << json::to_string(value);
}
