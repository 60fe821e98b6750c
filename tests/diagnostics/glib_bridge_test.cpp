// GLib handlers and the log writer are process-wide: each case runs in a
// child process of its own.
#include <glib-object.h>
#include <glib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "diagnostics/glib_bridge.h"
#include "diagnostics/log.h"
#include "test_support/child_process.h"
#include "test_support/temp_dir.h"

using namespace quorvane_lib::diagnostics;
using qvtest::read_file;
using qvtest::run_in_child;

namespace {

// Runs `send` with the bridge installed and gives back the log file.
template <class Send>
std::string bridged_log(const qvtest::TempDir& tmp, Send send) {
  // Comes before the log is opened and anything is sent, so that GLib's own output also lands in
  // the file that a test reads later.
  qvtest::redirect_stderr((tmp.path() / "stderr").string());
  open_program_log(tmp.path());
  install_glib_log_bridge();
  install_glib_log_bridge();  // once per process
  send();
  return read_file((tmp.path() / "logs/quorvane.log").string());
}

// Lets a test demand exactly one line, where a plain search would miss a message logged twice. The
// search resumes one character after each hit, so overlapping matches count too.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

// A bridged line always has the level WARN and the target glib; the GLib domain and the real level
// move into the message, so even a critical is logged as WARN.
TEST(GlibBridge, WarningsAndCriticalsOfTheToolkitDomainsBecomeGlibLines) {
  run_in_child([] {
    qvtest::TempDir tmp;
    std::string log = bridged_log(tmp, [] {
      g_log("Gtk", G_LOG_LEVEL_WARNING, "widget %s lost", "w1");
      g_log("Gdk", G_LOG_LEVEL_CRITICAL, "no display");
      // The line break must become an indented continuation line, as in any other log message.
      g_log("GLib", G_LOG_LEVEL_WARNING, "line one\nline two");
      g_log("Gtk", G_LOG_LEVEL_DEBUG, "debug is not bridged");
      g_log("Gtk", G_LOG_LEVEL_MESSAGE, "message is not bridged");
      g_log("Gtk", G_LOG_LEVEL_INFO, "info is not bridged");
      g_log("Pango", G_LOG_LEVEL_WARNING, "other domains are not bridged");
      g_log(nullptr, G_LOG_LEVEL_WARNING, "no domain is not bridged");
    });
    EXPECT_EQ(occurrences(log, "WARN  glib: Gtk Warning: widget w1 lost\n"), 1u) << log;
    EXPECT_EQ(occurrences(log, "WARN  glib: Gdk Critical: no display\n"), 1u) << log;
    EXPECT_EQ(occurrences(log, "WARN  glib: GLib Warning: line one\n    line two\n"), 1u) << log;
    // Every message that must stay out contains these words, so one search covers all five.
    EXPECT_EQ(log.find("not bridged"), std::string::npos) << log;
    // GLib's own output still goes on.
    EXPECT_NE(read_file((tmp.path() / "stderr").string()).find("Gtk-WARNING **"), std::string::npos);
  });
}

// Structured messages go straight to the log writer, while g_log first passes through the domain
// handlers and GLib's default handler then hands it to the writer as well. A bridge that listens
// in both places could log one message twice, hence the exact count.
TEST(GlibBridge, StructuredMessagesAreBridgedOnce) {
  run_in_child([] {
    qvtest::TempDir tmp;
    std::string log = bridged_log(tmp, [] {
      // GLib takes MESSAGE as the last key: its value is a printf format and the arguments follow
      // it.
      g_log_structured("Gtk", G_LOG_LEVEL_WARNING, "MESSAGE", "structured %d", 7);
      g_log_structured("Gdk", G_LOG_LEVEL_DEBUG, "MESSAGE", "structured debug is not bridged");
      g_log_structured("Pango", G_LOG_LEVEL_CRITICAL, "MESSAGE", "structured other domain is not bridged");
    });
    EXPECT_EQ(occurrences(log, "WARN  glib: Gtk Warning: structured 7\n"), 1u) << log;
    EXPECT_EQ(log.find("not bridged"), std::string::npos) << log;
  });
}

TEST(GlibBridge, ARealUnknownPropertyWarningIsBridgedAsGlibGObject) {
  run_in_child([] {
    qvtest::TempDir tmp;
    std::string log = bridged_log(tmp, [] {
      GObject* object = static_cast<GObject*>(g_object_new(G_TYPE_OBJECT, nullptr));
      // A plain GObject has no properties, so GLib itself raises the warning, under the domain
      // GLib-GObject and not GLib. The test leaves the rest of GLib's wording open.
      g_object_set(object, "no-such-property", 1, nullptr);
      g_object_unref(object);
    });
    EXPECT_EQ(occurrences(log, "WARN  glib: GLib-GObject "), 1u) << log;
    EXPECT_NE(log.find("no-such-property"), std::string::npos) << log;
  });
}

TEST(GlibBridge, TheTestSenderGoesThroughTheBridge) {
  run_in_child([] {
    qvtest::TempDir tmp;
    std::string log = bridged_log(tmp, [] {
      // The percent sign must arrive unchanged: the text is data, not a format. Used as a format,
      // %s would read an argument that was never passed.
      EXPECT_TRUE(send_glib_log_for_test("Gtk", "critical", "sent 100%s"));
      // True means only that the level name is known; the message is still filtered out, as the
      // last check shows.
      EXPECT_TRUE(send_glib_log_for_test("Gtk", "debug", "debug is not bridged"));
      EXPECT_FALSE(send_glib_log_for_test("Gtk", "loud", "no such level"));
    });
    EXPECT_EQ(occurrences(log, "WARN  glib: Gtk Critical: sent 100%s\n"), 1u) << log;
    EXPECT_EQ(log.find("bridged"), std::string::npos) << log;
  });
}
