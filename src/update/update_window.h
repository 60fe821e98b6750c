// The small window of a launch-time update and the progress it shows.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/poison.h"
#include "core/result.h"
#include "platform/shell/shell.h"

namespace quorvane_lib::update {

struct UpdateProgressState {
  std::string phase = "checking";  // checking, downloading, installing, restarting
  std::optional<std::string> version;
  std::uint64_t downloaded_bytes = 0;
  std::optional<std::uint64_t> total_bytes;
};

// {"phase":…,"version":…,"downloadedBytes":…,"totalBytes":…}
std::string progress_json(const UpdateProgressState& state);
// The script that stores the state in the page and announces it.
std::string progress_script(const UpdateProgressState& state);

inline constexpr const char* kUpdateWindowLabel = "update";

// Open from create_update_window until dropped; dropping closes the window.
class UpdateWindow {
 public:
  UpdateWindow(platform::shell::AppHandle app, std::shared_ptr<Poisonable<UpdateProgressState>> progress);
  UpdateWindow(const UpdateWindow&) = delete;
  UpdateWindow& operator=(const UpdateWindow&) = delete;
  ~UpdateWindow();

  void set_phase(const std::string& phase, std::optional<std::string> version = std::nullopt);
  void record_download_chunk(std::size_t length, std::optional<std::uint64_t> total);
  // The unchanged state again (the download's finished callback).
  void push_unchanged();

 private:
  platform::shell::AppHandle app_;
  std::shared_ptr<Poisonable<UpdateProgressState>> progress_;
  Poisonable<std::chrono::steady_clock::time_point> last_push_;
};

void push_update_progress(const platform::shell::AppHandle& app, const UpdateProgressState& state);

Result<std::unique_ptr<UpdateWindow>> create_update_window(const platform::shell::AppHandle& app);

}  // namespace quorvane_lib::update
