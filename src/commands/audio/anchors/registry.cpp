/*
 * Keeps the process-wide map of recordings behind one mutex; the class holds no state of its own,
 * and both its methods lock that mutex before touching the map.
 */
#include "commands/audio/anchors/registry.h"

#include <map>
#include <mutex>

namespace quorvane_lib::commands::audio::anchors {

namespace {

std::mutex& registry_mutex() {
  static std::mutex mutex;
  return mutex;
}
// The transparent comparator std::less<> lets find look up a string_view without building a
// std::string.
std::map<std::string, KnownRecording, std::less<>>& registry_map() {
  static std::map<std::string, KnownRecording, std::less<>> map;
  return map;
}

}  // namespace

RecordingRegistry& RecordingRegistry::instance() {
  static RecordingRegistry registry;
  return registry;
}

std::optional<KnownRecording> RecordingRegistry::find(std::string_view recording_id) const {
  std::lock_guard lock(registry_mutex());
  auto it = registry_map().find(recording_id);
  if (it == registry_map().end()) return std::nullopt;
  // Copied out under the lock, so a later store for the same id cannot change what the caller
  // holds.
  return it->second;
}

void RecordingRegistry::store(std::string_view recording_id, KnownRecording known) {
  std::lock_guard lock(registry_mutex());
  registry_map().insert_or_assign(std::string(recording_id), std::move(known));
}

}  // namespace quorvane_lib::commands::audio::anchors
