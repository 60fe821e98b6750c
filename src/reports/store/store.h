// The report store: every finished envelope becomes one file in the reports
// folder, named by the time of storing, and wakes the upload task. At most
// 100 files are kept; performance files are given up first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/json.h"
#include "platform/runtime/notify.h"
#include "reports/client/client.h"

namespace quorvane_lib::reports::store {

inline constexpr std::size_t kKeptEnvelopes = 100;

// Shared by the client's transport and the upload task.
class ReportStore : public client::Transport {
 public:
  explicit ReportStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

  const std::filesystem::path& folder() const { return folder_; }
  platform::runtime::Notify& wake() { return wake_; }

  bool send_envelope(const client::Envelope& envelope) override;

  // The folder's envelope names as this process knows them, so that a store
  // into a full folder need not read it again. The first store reads it,
  // and every upload pass reads it afresh.
  // Adds `name` and answers the names to delete to keep 100.
  std::vector<std::string> add_stored(const std::string& name);
  // Lists the folder (oldest first) and keeps that as what is known. The
  // listing is made under the index's lock, so a store that lands meanwhile
  // is either listed or added after it, never lost.
  std::vector<std::string> relist();
  void forget(const std::string& name);

 private:
  std::filesystem::path folder_;
  platform::runtime::Notify wake_;
  std::mutex index_mutex_;
  std::optional<std::vector<std::string>> index_;  // sorted
};

// Writes `<name>.tmp`, renames it to the name, prunes the folder to 100 and
// wakes the uploader. Silent: false when nothing was stored.
bool store_report_envelope(ReportStore& store, const client::Envelope& envelope);

// The bytes of the file: for an event, {"event_id":…}, {"length":N,"type":
// "event"} and the event (debug images rewritten); otherwise the client's
// item form. None when it cannot be serialised.
std::optional<std::string> envelope_file_content(const client::Envelope& envelope);

// "symbolic" debug images become "elf" ones (id -> debug_id, name ->
// code_file), and each stack frame inside an image gets its image_addr.
void rewrite_debug_images(json::Value& event);
// A JSON text "0x…" of at most 64 bits; none for anything else.
std::optional<std::uint64_t> read_address(const json::Value& value);

// Line 3 of the file's content is an event tagged kind "bug-report".
bool holds_bug_report(std::string_view content);

// Once the user turned reports off: deletes every stored envelope that is
// not a bug report (those still go without consent), and stops as soon as
// consent is back. Files that cannot be read stay. Answers how many went.
std::size_t drop_unconsented_envelopes(ReportStore& store);

// Regular files (not symlinks) named *.envelope, in ascending byte order of
// their paths: oldest first. Empty when the folder cannot be read.
std::vector<std::filesystem::path> list_stored_envelopes(const std::filesystem::path& folder);
// The same as file names.
std::vector<std::string> list_stored_names(const std::filesystem::path& folder);
// (names ending in "-timing" before ".envelope", every other path), each in
// its order.
std::pair<std::vector<std::filesystem::path>, std::vector<std::filesystem::path>> split_timing_envelopes(
    const std::vector<std::filesystem::path>& paths);

}  // namespace quorvane_lib::reports::store
