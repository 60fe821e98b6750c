// The toolkit's and the web view's graphics variables, set for our own
// process before GTK starts and before any other thread exists (setenv is
// not thread-safe).
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/i18n.h"

namespace quorvane_lib {

struct GpuRecord {
  std::string driver;
  // The firmware's primary display adapter.
  bool boot_vga = false;
};

// The display cards under `root`/sys/class/drm in directory order: entries
// named "card" and digits only, with a readable `device/driver` link.
std::vector<GpuRecord> detect_gpus(const std::filesystem::path& root = "/");

// Whether the web view must draw through shared-memory buffers.
bool forces_shared_memory(const std::vector<GpuRecord>& gpus, bool offload_requested);

using EnvChanges = std::vector<std::pair<std::string, std::string>>;

// The variables to set, in order, for the environment `env` on the machine
// whose root folder is `root`. The GPUs are read only when the renderer
// choice is not already the user's.
EnvChanges graphics_env_changes(const EnvLookup& env, const std::filesystem::path& root = "/");

// The allocator setting the web process starts with, for the environment
// `env`: allocations of 1 MiB or more (canvas and texture buffers) get
// mappings of their own, so that freed ones go back to the system. A
// threshold the user already set stays.
EnvChanges malloc_env_changes(const EnvLookup& env);

// Applies graphics_env_changes and malloc_env_changes to the process
// environment.
void prepare_graphics_env();

}  // namespace quorvane_lib
