/*
 * Copies warnings, criticals and errors of chosen GLib domains into the program log and still lets
 * GLib print them. Messages arrive by two ways, bridge_handler for g_log and bridge_writer for
 * structured logging, and both format through write_bridged. Because the default handler passes a
 * g_log message on to the writer, a thread-local flag keeps it from being logged twice.
 */
#include "diagnostics/glib_bridge.h"

#include <glib.h>

#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "diagnostics/fatal_signal.h"
#include "diagnostics/log.h"

namespace quorvane_lib::diagnostics {

namespace {

constexpr std::array<const char*, 4> kDomains = {"Gdk", "Gtk", "GLib", "GLib-GObject"};
constexpr int kBridgedLevels = G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING;

// Set while a bridged message travels through GLib's default handler, which
// hands it on to the writer: the writer must not log it a second time.
thread_local bool t_in_bridge_handler = false;

bool is_bridged_domain(std::string_view domain) {
  for (const char* d : kDomains)
    if (domain == d) return true;
  return false;
}

void write_bridged(std::string_view domain, GLogLevelFlags level, std::string_view message) {
  // The level can carry extra flag bits, so single bits are tested, most severe first.
  const char* name = (level & G_LOG_LEVEL_ERROR) ? "Error" : (level & G_LOG_LEVEL_CRITICAL) ? "Critical" : "Warning";
  std::string text;
  // GLib's C code calls this, and no exception may pass through it; out of memory, the entry is
  // dropped.
  try {
    // Twelve covers the space, "Critical" and ": ", 11 bytes at most.
    text.reserve(domain.size() + message.size() + 12);
    text.append(domain);
    text.push_back(' ');
    text.append(name);
    text.append(": ");
    text.append(message);
  } catch (...) {
    return;
  }
  write_log_line(LogLevel::Warn, "glib", text);
}

// Messages sent with g_log and friends.
void bridge_handler(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  // The copy is written first, since GLib aborts on an error-level message and later code might
  // not run.
  write_bridged(domain != nullptr ? domain : "", level, message != nullptr ? message : "");
  t_in_bridge_handler = true;
  g_log_default_handler(domain, level, message, nullptr);
  t_in_bridge_handler = false;
}

// Structured messages (GTK and GDK log this way) bypass the handlers above.
GLogWriterOutput bridge_writer(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
  if (!t_in_bridge_handler && (level & kBridgedLevels) != 0) {
    std::string_view domain, message;
    bool has_domain = false;
    for (gsize i = 0; i < count; ++i) {
      const GLogField& f = fields[i];
      if (f.value == nullptr) continue;
      const char* value = static_cast<const char*>(f.value);
      // A negative length means the value ends with a null byte; otherwise it has exactly that
      // many bytes and perhaps no terminator.
      std::string_view text = f.length < 0 ? std::string_view(value) : std::string_view(value, f.length);
      if (std::strcmp(f.key, "GLIB_DOMAIN") == 0) {
        domain = text;
        has_domain = true;
      } else if (std::strcmp(f.key, "MESSAGE") == 0) {
        message = text;
      }
    }
    // A message without a domain field is not copied, only passed on below.
    if (has_domain && is_bridged_domain(domain)) write_bridged(domain, level, message);
  }
  return g_log_writer_default(level, fields, count, data);
}

}  // namespace

void install_glib_log_bridge() {
  static std::once_flag once;
  std::call_once(once, [] {
    install_fatal_signal_handlers();
    // GLib chooses a handler only if its mask covers the message's flags, so a message made fatal
    // would miss the bridge without the fatal bit.
    auto mask = static_cast<GLogLevelFlags>(kBridgedLevels | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
    for (const char* domain : kDomains) g_log_set_handler(domain, mask, bridge_handler, nullptr);
    // GLib allows the writer to be set only once per process, which the once_flag ensures.
    g_log_set_writer_func(bridge_writer, nullptr, nullptr);
  });
}

#ifdef QUORVANE_TEST_HOOKS
bool send_glib_log_for_test(std::string_view domain, std::string_view level, std::string_view message) {
  static constexpr std::pair<std::string_view, GLogLevelFlags> kLevels[] = {
      {"error", G_LOG_LEVEL_ERROR},     {"critical", G_LOG_LEVEL_CRITICAL}, {"warning", G_LOG_LEVEL_WARNING},
      {"message", G_LOG_LEVEL_MESSAGE}, {"info", G_LOG_LEVEL_INFO},         {"debug", G_LOG_LEVEL_DEBUG},
  };
  for (const auto& [name, flags] : kLevels) {
    // An unknown level name returns false without installing anything.
    if (name != level) continue;
    install_glib_log_bridge();
    std::string d(domain), m(message);
    // The "%s" keeps percent signs in the message from being read as a format.
    g_log(d.c_str(), flags, "%s", m.c_str());
    return true;
  }
  return false;
}
#endif

}  // namespace quorvane_lib::diagnostics
