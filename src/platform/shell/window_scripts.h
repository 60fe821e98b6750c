// Scripts run in a window's page and the hook of its finished loads: a
// managed state each shell registers, for windows that take their state by
// script only (the update window).
#pragma once

#include <functional>
#include <string>

namespace quorvane_lib::platform::shell {

struct WindowScripts {
  // Runs a script in a window's web view, on the main thread. Any thread;
  // never waits; a missing window or a failed script is ignored.
  std::function<void(const std::string& label, std::string script)> evaluate_script;
  // Sets the hook run (main thread) each time a page of the window `label`
  // has finished loading; a later call replaces it, an empty one removes it.
  // Any thread.
  std::function<void(const std::string& label, std::function<void()> hook)> on_page_load_finished;
};

}  // namespace quorvane_lib::platform::shell
