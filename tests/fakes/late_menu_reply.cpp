// Preloaded into a program: once a tray menu's Event call is answered, the
// bus thread's next write waits $LATE_REPLY_MS (default 1500) milliseconds,
// as a loaded machine may make it, so the reply is still unsent while the
// quit it asked for goes on.
#include <dlfcn.h>
#include <gio/gio.h>
#include <pthread.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {
std::atomic<bool> hold_next_write{false};
}

extern "C" void g_dbus_method_invocation_return_value(GDBusMethodInvocation* invocation, GVariant* parameters) {
  using Real = void (*)(GDBusMethodInvocation*, GVariant*);
  static auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "g_dbus_method_invocation_return_value"));
  if (std::strcmp(g_dbus_method_invocation_get_method_name(invocation), "Event") == 0 &&
      std::strcmp(g_dbus_method_invocation_get_interface_name(invocation), "com.canonical.dbusmenu") == 0)
    hold_next_write = true;
  real(invocation, parameters);
}

extern "C" ssize_t sendmsg(int fd, const struct msghdr* message, int flags) {
  using Real = ssize_t (*)(int, const struct msghdr*, int);
  static auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "sendmsg"));
  char name[16] = "";
  pthread_getname_np(pthread_self(), name, sizeof name);
  if (std::strcmp(name, "gdbus") == 0 && hold_next_write.exchange(false)) {
    const char* ms = std::getenv("LATE_REPLY_MS");
    std::this_thread::sleep_for(std::chrono::milliseconds(ms ? std::atoi(ms) : 1500));
  }
  return real(fd, message, flags);
}
