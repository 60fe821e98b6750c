// The client of org.freedesktop.Notifications over GDBus.
#include <gio/gio.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/notifications/notifications.h"

namespace quorvane_lib::platform::notifications {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kAppName = "Quorvane";
// Applies to each call separately: show makes two, so a silent service can hold its caller for
// about twice this long.
constexpr int kCallTimeoutMs = 5000;
constexpr std::size_t kKeptNotifications = 256;

// The message of a GDBus failure without the remote error's name, freed.
std::string take_error_text(GError* error) {
  if (!error) return "unknown D-Bus failure";
  // Turns "GDBus.Error:some.error.Name: text" into "text".
  g_dbus_error_strip_remote_error(error);
  std::string text = error->message ? error->message : "unknown D-Bus failure";
  g_error_free(error);
  return text;
}

// Shows notifications and routes clicks back to the listener. Callers of show and listen run on
// their own threads, signals on a thread of this class; the mutex guards the fields they share.
// show stores a notification's extra data under the id the service gave it, and on_signal looks it
// up when that id is clicked.
class Desktop {
 public:
  Result<void, std::string> show(const Notification& notification) {
    auto bus = connection();
    if (!bus) return std::move(bus).error();
    GError* error = nullptr;
    // Asked for every notification, so the answer fits the service that runs now, even if it was
    // replaced since the last one.
    GVariant* caps = g_dbus_connection_call_sync(*bus, kService, kPath, kInterface, "GetCapabilities", nullptr,
                                                 G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                                 nullptr, &error);
    if (!caps) return take_error_text(error);
    bool markup = false;
    {
      GVariantIter* iter = nullptr;
      const gchar* cap = nullptr;
      g_variant_get(caps, "(as)", &iter);
      // "&s" borrows each string from `caps`, so `cap` is not freed and must not be used after the
      // unref below.
      while (g_variant_iter_loop(iter, "&s", &cap))
        if (g_strcmp0(cap, "body-markup") == 0) markup = true;
      g_variant_iter_free(iter);
      g_variant_unref(caps);
    }
    // Titles and subjects come from imported calendars: a server that reads
    // markup must not read theirs.
    const std::string body = markup ? escape_body_markup(notification.body) : notification.body;

    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // Actions go in pairs of key and label. "default" is the key reported for a click on the
    // notification itself, and the only one on_signal accepts.
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", notification.open_label.c_str());
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // The 0 asks for a new notification instead of replacing one, the empty string names no icon,
    // and -1 leaves the display time to the service. The builders are consumed here, and the
    // floating `args` by the call below.
    GVariant* args = g_variant_new("(susssasa{sv}i)", kAppName, 0u, "", notification.title.c_str(), body.c_str(),
                                   &actions, &hints, -1);
    GVariant* reply = g_dbus_connection_call_sync(*bus, kService, kPath, kInterface, "Notify", args,
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                                  nullptr, &error);
    if (!reply) return take_error_text(error);
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    remember(id, notification.extra);
    return {};
  }

  // A later call replaces the listener but starts no second thread. `listening_` is set under the
  // lock, so two calls at once also start only one.
  Result<void, std::string> listen(ClickListener listener) {
    auto bus = connection();
    if (!bus) return std::move(bus).error();
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
    if (listening_) return {};
    listening_ = true;
    // Signals and the owner's changes reach the loop of a thread of ours,
    // whatever the program's own main loop does.
    GDBusConnection* connection = g_object_ref(*bus);
    std::thread([this, connection] { run_signal_loop(connection); }).detach();
    return {};
  }

 private:
  // The private connection to the session bus, made on first use; none
  // (and the bus's text) until one can be made.
  Result<GDBusConnection*, std::string> connection() {
    // Held while connecting, so callers that arrive together share one connection. The mutex is
    // not recursive: callers must not hold it here. A failure leaves `bus_` null, and the next
    // call tries again.
    std::lock_guard lock(mutex_);
    if (bus_) return bus_;
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) return take_error_text(error);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!bus) return take_error_text(error);
    // A bus that goes away ends notifications, not the program.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    bus_ = bus;
    return bus_;
  }

  void remember(std::uint32_t id, const ExtraData& extra) {
    std::lock_guard lock(mutex_);
    // An id seen before gets the new data but keeps its place, so `order_` holds each id once.
    if (shown_.insert_or_assign(id, extra).second) order_.push_back(id);
    // The 257th id pushes out the oldest; a later click on that one finds no data and is ignored.
    while (order_.size() > kKeptNotifications) {
      shown_.erase(order_.front());
      order_.pop_front();
    }
  }

  void forget(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    // `order_` is searched only when the id was in `shown_`; both hold the same ids, so the search
    // finds it.
    if (shown_.erase(id) > 0) order_.erase(std::find(order_.begin(), order_.end(), id));
  }

  // Any peer may send a signal that looks like the service's: only its
  // current owner counts.
  bool from_service(const gchar* sender) {
    std::lock_guard lock(mutex_);
    // Signals carry the sender's unique name, such as ":1.42", not the service's well-known one.
    // With no known owner every signal is refused.
    return sender && !owner_.empty() && owner_ == sender;
  }

  void on_signal(const gchar* sender, const gchar* name, GVariant* parameters) {
    if (!from_service(sender)) return;
    if (g_strcmp0(name, "NotificationClosed") == 0) {
      // g_variant_get needs a value of exactly the type it is told, so the type is checked before
      // unpacking.
      if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
      guint32 id = 0, reason = 0;
      g_variant_get(parameters, "(uu)", &id, &reason);
      forget(id);
      return;
    }
    // Of the two subscribed signals, ActionInvoked is the one left here.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
    guint32 id = 0;
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    if (g_strcmp0(action, "default") != 0) return;
    ExtraData extra;
    ClickListener listener;
    {
      std::lock_guard lock(mutex_);
      auto found = shown_.find(id);
      // The id may belong to another program's notification, or to one already closed or pushed
      // out.
      if (found == shown_.end()) return;
      extra = found->second;
      // Copied so that the listener runs without the lock; it may then call show or listen, which
      // take the same mutex.
      listener = listener_;
    }
    if (listener) listener("tap", extra);
  }

  void set_owner(std::string owner) {
    std::lock_guard lock(mutex_);
    owner_ = std::move(owner);
  }

  void run_signal_loop(GDBusConnection* bus) {
    GMainContext* context = g_main_context_new();
    // Must come before the subscriptions: GDBus delivers to the context that is the thread's
    // default when they are made.
    g_main_context_push_thread_default(context);
    auto on_signal = [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* name,
                        GVariant* parameters, gpointer self) {
      static_cast<Desktop*>(self)->on_signal(sender, name, parameters);
    };
    for (const char* member : {"ActionInvoked", "NotificationClosed"})
      g_dbus_connection_signal_subscribe(bus, kService, kInterface, member, kPath, nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
    // Reports the present owner first and each change after that. Until the first report arrives
    // `owner_` is empty and signals are dropped.
    g_bus_watch_name_on_connection(
        bus, kService, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar* owner, gpointer self) {
          static_cast<Desktop*>(self)->set_owner(owner ? owner : "");
        },
        [](GDBusConnection*, const gchar*, gpointer self) { static_cast<Desktop*>(self)->set_owner(""); }, this,
        nullptr);
    // For the life of the process, as the listener is.
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    // Nothing quits this loop, so the call does not return and the callbacks can rely on `this`.
    g_main_loop_run(loop);
  }

  std::mutex mutex_;
  GDBusConnection* bus_ = nullptr;
  bool listening_ = false;
  ClickListener listener_;
  std::string owner_;
  // Extra data by notification id. `order_` lists the same ids, oldest first, to choose which to
  // drop.
  std::map<std::uint32_t, ExtraData> shown_;
  std::deque<std::uint32_t> order_;
};

}  // namespace

const char* permission_name(Permission permission) {
  switch (permission) {
    case Permission::Granted: return "Granted";
    case Permission::Denied: return "Denied";
    // Leaves the switch for the common return, which also answers for a value outside the enum.
    case Permission::Prompt: break;
  }
  return "Prompt";
}

// Works in one pass, so the ampersands it adds are not escaped again: "a<b & c" becomes "a&lt;b
// &amp; c". Text that already holds "&amp;" becomes "&amp;amp;" and is shown as it was written.
std::string escape_body_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// Each call returns a new table of functions, but all of them use the one Desktop and so share its
// connection, listener and remembered ids.
std::shared_ptr<NotificationPlatform> desktop_notifications() {
  // Lives with the process: the signal thread refers to it.
  static Desktop* desktop = new Desktop();
  auto platform = std::make_shared<NotificationPlatform>();
  platform->permission = [] { return Permission::Granted; };
  platform->show = [](const Notification& n) { return desktop->show(n); };
  platform->listen = [](ClickListener listener) { return desktop->listen(std::move(listener)); };
  return platform;
}

}  // namespace quorvane_lib::platform::notifications
