/*
 * Checks the permission policy over all combinations of the listed kinds, addresses and window
 * flags. The expected answer is recomputed for each one, so anything granted beyond the microphone
 * for the app's own page in its own window fails.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/shell/web_shell.h"

namespace {

using quorvane_lib::platform::shell::decide_permission;
using quorvane_lib::platform::shell::PermissionDecision;
using quorvane_lib::platform::shell::PermissionKind;

TEST(PermissionPolicy, OnlyOurMicrophoneInOurWindowIsGranted) {
  const std::vector<PermissionKind> kinds = {
      PermissionKind::Microphone,  PermissionKind::Camera,        PermissionKind::MicrophoneAndCamera,
      PermissionKind::DisplayCapture, PermissionKind::Geolocation, PermissionKind::Notifications,
      PermissionKind::PointerLock, PermissionKind::Other};
  const std::vector<std::pair<std::string, bool>> origins = {
      {"quorvane://localhost/index.html", true},
      {"quorvane://localhost/index.html?window=page#/w/a/p/b", true},
      {"quorvane://localhost.example.org/", false},
      {"https://example.org/", false},
      {"about:blank", false},
      {"", false}};
  // 8 kinds, 6 addresses and 2 window flags make 96 combinations, of which exactly 2 are granted:
  // the microphone for either of the app's addresses. A combined microphone and camera request is
  // not granted in part.
  for (PermissionKind kind : kinds) {
    for (const auto& [uri, ours] : origins) {
      for (bool our_window : {true, false}) {
        const bool grant = kind == PermissionKind::Microphone && ours && our_window;
        EXPECT_EQ(decide_permission(kind, uri, our_window),
                  grant ? PermissionDecision::Grant : PermissionDecision::NoDecision)
            << static_cast<int>(kind) << " " << uri << " " << our_window;
      }
    }
  }
}

}  // namespace
