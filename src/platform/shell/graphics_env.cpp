/*
 * Works out which environment variables GTK, WebKit and glibc's allocator should see, then sets
 * them. The decisions take an environment lookup, and for the cards a root folder, as arguments,
 * and return lists of changes; only `prepare_graphics_env` touches the process environment. The
 * card scan of `detect_gpus` feeds `forces_shared_memory`, which settles the renderer variable.
 */
#include "platform/shell/graphics_env.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

namespace quorvane_lib {

namespace fs = std::filesystem;

namespace {

// Keeps "card0" but drops connector entries such as "card0-HDMI-A-1" and render nodes such as
// "renderD128", which share the folder.
bool is_card_name(std::string_view name) {
  if (name.rfind("card", 0) != 0) return false;
  for (char c : name.substr(4))
    if (c < '0' || c > '9') return false;
  return true;
}

std::string_view trim_ascii_space(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool reads_boot_vga(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return false;
  // The file's text usually ends in a newline, so "1\n" has to be trimmed first. The trimmed view
  // points into a temporary string that lives until the end of this statement.
  return trim_ascii_space(content.str()) == "1";
}

}  // namespace

std::vector<GpuRecord> detect_gpus(const fs::path& root) {
  std::vector<GpuRecord> out;
  std::error_code ec;
  fs::directory_iterator it(root / "sys/class/drm", ec);
  if (ec) return out;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path& entry = it->path();
    if (!is_card_name(entry.filename().string())) continue;
    std::error_code link_ec;
    // The link's last path component is the driver's name. A card without the link is skipped,
    // with an error code of its own, so the scan goes on.
    fs::path target = fs::read_symlink(entry / "device" / "driver", link_ec);
    if (link_ec) continue;
    GpuRecord gpu;
    gpu.driver = target.filename().string();
    gpu.boot_vga = reads_boot_vga(entry / "device" / "boot_vga");
    out.push_back(std::move(gpu));
  }
  return out;
}

// The first rule that applies decides: an offload request with any nvidia card, then the boot
// card's driver, then whether all cards are nvidia. With an i915 boot card beside an nvidia one
// the answer is false, or true under offload.
bool forces_shared_memory(const std::vector<GpuRecord>& gpus, bool offload_requested) {
  auto nvidia = [](const GpuRecord& gpu) { return gpu.driver == "nvidia"; };
  if (offload_requested) {
    for (const GpuRecord& gpu : gpus)
      if (nvidia(gpu)) return true;
  }
  for (const GpuRecord& gpu : gpus)
    if (gpu.boot_vga) return nvidia(gpu);
  // Without this, an empty list would pass the loop below and count as all nvidia.
  if (gpus.empty()) return false;
  for (const GpuRecord& gpu : gpus)
    if (!nvidia(gpu)) return false;
  return true;
}

// A variable counts as set when the lookup returns a non-null pointer, whatever its text. The
// early return still carries the GDK_BACKEND change made before it.
EnvChanges graphics_env_changes(const EnvLookup& env, const fs::path& root) {
  EnvChanges changes;
  if (env("WAYLAND_DISPLAY") && !env("GDK_BACKEND")) changes.emplace_back("GDK_BACKEND", "wayland");
  // Any value of either variable is the user's renderer choice.
  if (env("WEBKIT_DISABLE_DMABUF_RENDERER") || env("WEBKIT_DMABUF_RENDERER_FORCE_SHM")) return changes;
  const char* offload = env("__NV_PRIME_RENDER_OFFLOAD");
  const bool offload_requested = offload && std::string_view(offload) == "1";
  if (forces_shared_memory(detect_gpus(root), offload_requested))
    changes.emplace_back("WEBKIT_DMABUF_RENDERER_FORCE_SHM", "1");
  return changes;
}

EnvChanges malloc_env_changes(const EnvLookup& env) {
  // glibc's threshold otherwise rises to the size of the last freed buffer,
  // after which buffers of that size come from the heap, and a scroll that
  // makes and drops hundreds of page canvases leaves their memory resident.
  constexpr std::string_view name = "glibc.malloc.mmap_threshold=";
  const std::string setting = std::string(name) + "1048576";
  const char* tunables = env("GLIBC_TUNABLES");
  if (!tunables || *tunables == '\0') return {{"GLIBC_TUNABLES", setting}};
  const std::string_view current(tunables);
  // Goes through the items between colons and compares only at the start of each. In
  // "glibc.malloc.check=1:glibc.malloc.mmap_threshold=65536" the second item matches, so nothing
  // is changed.
  for (std::size_t at = 0; at <= current.size();) {
    std::size_t end = current.find(':', at);
    if (end == std::string_view::npos) end = current.size();
    if (current.substr(at, end - at).rfind(name, 0) == 0) return {};
    at = end + 1;
  }
  // Appended to the present value, because setting the variable replaces it whole and the user's
  // other tunables would be lost.
  return {{"GLIBC_TUNABLES", std::string(current) + ":" + setting}};
}

void prepare_graphics_env() {
  // Both lists are complete before the first `setenv`, so neither decision sees the other's
  // changes.
  EnvChanges changes = graphics_env_changes(process_environment());
  for (auto& change : malloc_env_changes(process_environment())) changes.push_back(std::move(change));
  for (const auto& [name, value] : changes) {
    if (::setenv(name.c_str(), value.c_str(), 1) != 0) {
      std::fprintf(stderr, "quorvane: cannot set %s\n", name.c_str());
      std::abort();
    }
  }
}

}  // namespace quorvane_lib
