// The recordings this run has learned the path of, by recording id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane_lib::commands::audio::anchors {

struct KnownRecording {
  std::string url;
  std::uint64_t durationMs = 0;
};

// One process-wide map; its mutex is held only for one lookup or one store,
// never across SQL or file access. Entries live until the process ends.
class RecordingRegistry {
 public:
  static RecordingRegistry& instance();
  std::optional<KnownRecording> find(std::string_view recording_id) const;
  void store(std::string_view recording_id, KnownRecording known);
};

}  // namespace quorvane_lib::commands::audio::anchors
