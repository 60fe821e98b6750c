// A second launch of the same version against a running instance, from exec
// to exit, beside the bare probe. Runs its own session bus; the instance is
// the command harness under the name "quorvane".
#include <benchmark/benchmark.h>
#include <gio/gio.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

// Times child processes from spawn to exit, once beside a running instance and once with only the
// probe argument. The instance needs its private bus, folders and environment in place before it
// is spawned, because children inherit them through environ. Its lifetime hangs on a pipe: the
// parent holds the write end of the child's standard input and closes it to end the child. The
// environment changes stay in this process after the instance is gone.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Resolves the running binary itself, so the programs beside it are found from any working
// directory.
fs::path build_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// Returns the exit code, or -1 when the spawn fails or a signal ended the child. The argument
// vector points into exe and args, which both outlive the spawn.
int run(const std::string& exe, std::vector<std::string> args) {
  std::vector<char*> argv{const_cast<char*>(exe.c_str())};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ) != 0) return -1;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Instance {
  GTestDBus* bus = nullptr;
  fs::path folder;
  pid_t pid = 0;
  int input = -1;

  Instance() {
    char templ[] = "/tmp/qv-bench-XXXXXX";
    folder = ::mkdtemp(templ);
    fs::create_directories(folder / "run");
    ::chmod((folder / "run").c_str(), 0700);
    // The private bus clears some of the session's variables: set ours after it.
    bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);
    setenv("HOME", folder.c_str(), 1);
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    fs::copy_file(build_dir() / "qv-harness", folder / "quorvane");
    ::chmod((folder / "quorvane").c_str(), 0755);
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    // The child must not keep a copy of the write end, or its standard input would never reach end
    // of file.
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string exe = (folder / "quorvane").string();
    char* argv[] = {exe.data(), nullptr};
    posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    input = fds[1];
    // Waits for the instance file in 25 ms steps, at most 200 of them, so about 5 seconds.
    for (int i = 0; i < 200 && !fs::exists(folder / "run/app.quorvane.desktop/instance"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ~Instance() {
    ::close(input);
    int status = 0;
    // No signal is sent, so this returns only once the child has exited by itself; the pipe has to
    // be closed before it.
    waitpid(pid, &status, 0);
    g_test_dbus_down(bus);
    g_object_unref(bus);
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

void BM_SameVersionSecondLaunch(benchmark::State& state) {
  Instance instance;
  std::string exe = (build_dir() / "quorvane").string();
  for (auto _ : state) {
    if (run(exe, {}) != 0) state.SkipWithError("the second launch did not exit 0");
  }
}
// Each of the three repetitions calls the function anew and so starts its own instance, outside
// the timed loop.
BENCHMARK(BM_SameVersionSecondLaunch)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3)->ReportAggregatesOnly();

void BM_Probe(benchmark::State& state) {
  std::string exe = (build_dir() / "quorvane").string();
  for (auto _ : state) run(exe, {"--quorvane-probe"});
}
BENCHMARK(BM_Probe)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3)->ReportAggregatesOnly();

}  // namespace
