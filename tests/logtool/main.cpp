// Test tool: runs the log commands in a process of its own, so that shell
// tests can give it a private environment (folders, bus, language).
//   qv-logtool open-log-folder <app folder>   prints null or the error record
//   qv-logtool read-recent-log <app folder>   prints the tail
//   qv-logtool write <app folder> <level 0-3> <target> <message>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "diagnostics/log.h"
#include "lib/error.h"
#include "lib/i18n.h"

using namespace quorvane_lib;
using namespace quorvane_lib::diagnostics;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: qv-logtool open-log-folder|read-recent-log|write <app folder> …\n");
    return 2;
  }
  std::string_view command = argv[1];
  set_ui_language(system_ui_language(""));
  open_program_log(argv[2]);
  if (command == "open-log-folder") {
    Result<void> result = open_log_folder();
    std::printf("%s\n", result ? "null" : serialize_command_error(result.error()).c_str());
    return result ? 0 : 1;
  }
  if (command == "read-recent-log") {
    Result<std::string> result = read_recent_log();
    if (!result) {
      std::printf("%s\n", serialize_command_error(result.error()).c_str());
      return 1;
    }
    std::fwrite(result->data(), 1, result->size(), stdout);
    return 0;
  }
  if (command == "write" && argc == 6) {
    int level = std::atoi(argv[3]);
    write_log_line(static_cast<LogLevel>(level & 3), argv[4], argv[5]);
    return 0;
  }
  return 2;
}
