// qv-harness: the native library behind a headless shell. Reads one JSON
// command a line on stdin, writes answers and emitted events as JSON lines
// on stdout, and closes in order at the end of input.
#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/allocator.h"
#include "headless_shell.h"
#include "line_scan.h"
#include "launcher/launcher.h"
#include "lib/command_table.h"
#include "router/router.h"
#include "router/table.h"

namespace shell = quorvane_lib::platform::shell;
namespace router = quorvane_lib::router;
using nlohmann::json;

namespace {

void print_command_table() {
  json table = json::array();
  for (auto& spec : quorvane_lib::command_table()) {
    json keys = json::array();
    router::for_each_item(spec.keys, [&](std::string_view k) { keys.push_back(std::string(k)); });
    json headers = json::array();
    router::for_each_item(spec.raw_headers, [&](std::string_view h) { headers.push_back(std::string(h)); });
    const char* mode = spec.mode == router::Mode::Sync ? "S" : spec.mode == router::Mode::Async ? "A" : "A0";
    table.push_back({{"name", std::string(spec.name)},
                     {"mode", mode},
                     {"keys", keys},
                     {"rawBodyHeaders", headers},
                     {"built", spec.run.built()}});
  }
  std::cout << table.dump() << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  quorvane_lib::tune_allocator();
  if (argc > 1 && std::string_view(argv[1]) == "--command-table") {
    print_command_table();
    return 0;
  }
  // A harness started by a restart goes on once the one before it is gone.
  quorvane_lib::launcher::wait_for_relaunching_process();
  return qvharness::run_harness(std::vector<std::string>(argv + 1, argv + argc));
}
