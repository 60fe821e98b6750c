// qv-relaunch: restarts itself through relaunch_application and ends as the
// shell would once asked to exit, printing the code it was given. With
// QV_RELAUNCH_EXIT_RETURNS set the exit request returns and the process
// waits, as one whose loop does not end, for the restart watchdog.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "launcher/launcher.h"
#include "platform/shell/shell.h"

int main(int argc, char** argv) {
  quorvane_lib::launcher::remember_command_line(argc, argv);
  auto app = std::make_shared<quorvane_lib::platform::shell::App>();
  const bool exit_returns = std::getenv("QV_RELAUNCH_EXIT_RETURNS") != nullptr;
  app->ops.exit = [exit_returns](int code) {
    std::printf("exit %d\n", code);
    std::fflush(stdout);
    if (!exit_returns) std::_Exit(code);
  };
  auto result = quorvane_lib::launcher::relaunch_application(app);
  if (!result) {
    std::printf("error %s\n", quorvane_lib::fmt_command_error(result.error()).c_str());
    return 1;
  }
  while (exit_returns) ::pause();
  return 3;
}
