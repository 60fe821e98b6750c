/*
 * Tests the environment changes made for graphics and for malloc. Each case builds a fake sysfs
 * tree in a temporary folder and a fake environment from a map, then compares the returned changes
 * with the expected ones. Neither the real graphics cards nor the real environment is consulted,
 * so the results are the same on any machine. An empty expected list means that nothing may be
 * changed.
 */
#include "platform/shell/graphics_env.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "test_support/temp_dir.h"

namespace fs = std::filesystem;
using quorvane_lib::detect_gpus;
using quorvane_lib::EnvChanges;
using quorvane_lib::graphics_env_changes;
using quorvane_lib::malloc_env_changes;

namespace {

// One entry below sys/class/drm. The name may also be that of a connector or a render node, which
// detection has to pass over.
struct FakeCard {
  std::string name;
  std::optional<std::string> driver;    // none: no driver link
  std::optional<std::string> boot_vga;  // none: no boot_vga file
};

// A root folder holding sys/class/drm with the given entries, in order.
void make_drm(const fs::path& root, const std::vector<FakeCard>& cards) {
  fs::path drm = root / "sys/class/drm";
  fs::create_directories(drm);
  fs::create_directories(root / "sys/bus/pci/drivers");
  for (const FakeCard& card : cards) {
    fs::path device = drm / card.name / "device";
    fs::create_directories(device);
    if (card.driver) {
      fs::path driver_dir = root / "sys/bus/pci/drivers" / *card.driver;
      fs::create_directories(driver_dir);
      // The driver's name appears nowhere but in the target of this link, as in sysfs. The target
      // folder is made first so that the link does not dangle.
      fs::create_symlink(driver_dir, device / "driver");
    }
    // Writes the text unchanged, with no line end added, so a case can test "1" and "1\n"
    // separately.
    if (card.boot_vga) std::ofstream(device / "boot_vga") << *card.boot_vga;
  }
}

// The lookup hands out pointers into the map, so the lambda owns the map through a shared_ptr.
// Copies of the lambda share one map, and a returned pointer stays valid as long as one of them
// lives.
quorvane_lib::EnvLookup env_of(std::map<std::string, std::string> vars) {
  auto shared = std::make_shared<std::map<std::string, std::string>>(std::move(vars));
  return [shared](const char* name) -> const char* {
    auto it = shared->find(name);
    return it == shared->end() ? nullptr : it->second.c_str();
  };
}

// The change expected wherever the nvidia driver decides the outcome.
const EnvChanges kShm{{"WEBKIT_DMABUF_RENDERER_FORCE_SHM", "1"}};

TEST(GraphicsEnv, DecisionTable) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    std::optional<std::vector<FakeCard>> cards;  // none: no drm folder at all
    EnvChanges expected;
  };
  // The boot card is i915 and nvidia is second, so normally nothing changes. With
  // __NV_PRIME_RENDER_OFFLOAD set to exactly "1" the same pair yields kShm; "1 " with a trailing
  // blank does not.
  const std::vector<FakeCard> hybrid{{"card0", "i915", "1"}, {"card1", "nvidia", "0"}};
  const std::vector<Case> cases = {
      {"x11 leaves the back end unset", {}, std::vector<FakeCard>{}, {}},
      {"wayland picks the wayland back end", {{"WAYLAND_DISPLAY", "wayland-0"}}, std::vector<FakeCard>{},
       {{"GDK_BACKEND", "wayland"}}},
      {"an existing back end stays", {{"WAYLAND_DISPLAY", "wayland-0"}, {"GDK_BACKEND", "x11"}},
       std::vector<FakeCard>{}, {}},
      {"a disabled renderer set to 0 is still the user's choice",
       {{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}}, std::vector<FakeCard>{{"card0", "nvidia", "1"}}, {}},
      {"a forced renderer is the user's choice", {{"WEBKIT_DMABUF_RENDERER_FORCE_SHM", ""}},
       std::vector<FakeCard>{{"card0", "nvidia", "1"}}, {}},
      {"intel boot gpu beside nvidia", {}, hybrid, {}},
      {"the same with offload requested", {{"__NV_PRIME_RENDER_OFFLOAD", "1"}}, hybrid, kShm},
      {"offload must be exactly 1", {{"__NV_PRIME_RENDER_OFFLOAD", "1 "}}, hybrid, {}},
      {"a lone nvidia card without boot_vga", {}, std::vector<FakeCard>{{"card0", "nvidia", std::nullopt}}, kShm},
      {"no drm folder", {}, std::nullopt, {}},
      {"an empty drm folder", {}, std::vector<FakeCard>{}, {}},
      {"a connector of card 1 is no card", {},
       std::vector<FakeCard>{{"card0", "i915", std::nullopt}, {"card1-HDMI-A-1", "nvidia", "1"}}, {}},
      {"a render node is no card", {}, std::vector<FakeCard>{{"renderD128", "nvidia", "1"}}, {}},
      {"a card without a driver link is skipped", {},
       std::vector<FakeCard>{{"card0", std::nullopt, "1"}, {"card1", "nvidia", std::nullopt}}, kShm},
      {"boot_vga with a line end counts", {},
       std::vector<FakeCard>{{"card0", "nvidia", "1\n"}, {"card1", "i915", std::nullopt}}, kShm},
      {"nouveau is not nvidia", {}, std::vector<FakeCard>{{"card0", "nouveau", "1"}}, {}},
      {"a first boot gpu of another driver ends the decision", {},
       std::vector<FakeCard>{{"card0", "amdgpu", "1"}, {"card1", "nvidia", "1"}}, {}},
      {"wayland and nvidia together", {{"WAYLAND_DISPLAY", "w"}},
       std::vector<FakeCard>{{"card0", "nvidia", "1"}},
       {{"GDK_BACKEND", "wayland"}, {"WEBKIT_DMABUF_RENDERER_FORCE_SHM", "1"}}},
  };
  for (const Case& c : cases) {
    qvtest::TempDir root;
    // Without cards the root stays empty and has no sys folder at all, whereas an empty list still
    // creates sys/class/drm with nothing in it. Both must be accepted and lead to no change.
    if (c.cards) make_drm(root.path(), *c.cards);
    EXPECT_EQ(graphics_env_changes(env_of(c.env), root.path()), c.expected) << c.what;
  }
}

TEST(GraphicsEnv, DetectsCardsWithDriverAndBootFlag) {
  qvtest::TempDir root;
  // Two of the five entries must be ignored: card1-eDP-1 is a connector, and card2x has more than
  // digits after "card". The bare name "card" is accepted, and its boot_vga of "yes" counts as
  // false because it is not 1.
  make_drm(root.path(), {{"card0", "i915", "1\n"}, {"card1-eDP-1", "i915", std::nullopt},
                         {"card1", "nvidia", "0"}, {"card", "amdgpu", "yes"}, {"card2x", "nvidia", "1"}});
  auto gpus = detect_gpus(root.path());
  std::map<std::string, bool> seen;
  // Keyed by driver, so the order in which the folder is read does not matter. The ignored entries
  // repeat a driver with the opposite flag, so accepting card2x could turn nvidia to true and fail
  // the comparison.
  for (auto& gpu : gpus) seen[gpu.driver] = gpu.boot_vga;
  EXPECT_EQ(seen, (std::map<std::string, bool>{{"i915", true}, {"nvidia", false}, {"amdgpu", false}}));
}

TEST(GraphicsEnv, MallocThresholdJoinsTheUsersTunables) {
  // The threshold is 1 MiB. The returned value replaces the whole variable, so the user's own
  // tunables have to be repeated in front of it, joined by a colon: "glibc.malloc.arena_max=2"
  // becomes that text, then ":" and this one.
  const std::string ours = "glibc.malloc.mmap_threshold=1048576";
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    EnvChanges expected;
  };
  const std::vector<Case> cases{
      {"unset", {}, {{"GLIBC_TUNABLES", ours}}},
      {"empty", {{"GLIBC_TUNABLES", ""}}, {{"GLIBC_TUNABLES", ours}}},
      {"other tunables kept", {{"GLIBC_TUNABLES", "glibc.malloc.arena_max=2"}},
       {{"GLIBC_TUNABLES", "glibc.malloc.arena_max=2:" + ours}}},
      {"user's threshold stays", {{"GLIBC_TUNABLES", "glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=65536"}}, {}},
      {"a longer name is another tunable", {{"GLIBC_TUNABLES", "glibc.malloc.mmap_threshold_x=1"}},
       {{"GLIBC_TUNABLES", "glibc.malloc.mmap_threshold_x=1:" + ours}}},
  };
  // Names are compared whole: mmap_threshold=65536 is the user's choice and suppresses the change,
  // while mmap_threshold_x=1 merely starts alike and still gets the default appended.
  for (const Case& c : cases) EXPECT_EQ(malloc_env_changes(env_of(c.env)), c.expected) << c.what;
}

}  // namespace
