/*
 * Settles on the session bus whether this process is the running instance, or hands its command
 * line to the one that is. Each attempt registers the object, asks for the name, and then either
 * keeps both or withdraws the object and calls the owner. On the owner's side that call is checked
 * against the sender's uid and its arguments go to the callback. An owner that leaves during the
 * forward leads to a new attempt, up to a fixed number. Without a session bus the result is NoBus,
 * not an error.
 */
#include "platform/shell/single_instance.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "diagnostics/log.h"

namespace quorvane_lib::platform::shell {

namespace {

constexpr const char* kBusName = "app.quorvane.desktop.SingleInstance";

// Must agree with kSingleInstanceInterface and with the "(ass)" tuple that claim_once sends and
// on_method_call unpacks: an array of strings, then the working directory. GDBus answers a call
// with other argument types itself, so the handler can unpack without checking them.
constexpr const char* kIntrospection =
    "<node><interface name='org.SingleInstance.DBus'>"
    "<method name='ExecuteCallback'><arg type='as' name='argv' direction='in'/>"
    "<arg type='s' name='cwd' direction='in'/></method>"
    "</interface></node>";

// The user data of the registered object, so it has to live as long as the registration does.
struct Facility {
  GDBusConnection* bus = nullptr;
  SecondLaunchCallback callback;
};

Facility* g_facility = nullptr;

#ifdef QUORVANE_TEST_HOOKS
std::function<std::optional<uid_t>(const std::string&)> g_uid_lookup;
#endif

// Asks the bus daemon, not the sender, which uid is behind a connection name. The call blocks for
// up to 2000 ms; an error or a timeout gives none, which on_method_call treats as a refusal.
std::optional<uid_t> sender_uid(GDBusConnection* bus, const char* sender) {
#ifdef QUORVANE_TEST_HOOKS
  if (g_uid_lookup) return g_uid_lookup(sender);
  if (const char* forced = std::getenv("QUORVANE_TEST_SENDER_UID"); forced && *forced)
    return static_cast<uid_t>(std::strtoul(forced, nullptr, 10));
#endif
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetConnectionUnixUser",
                                                g_variant_new("(s)", sender), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  if (!reply) {
    g_clear_error(&error);
    return std::nullopt;
  }
  guint32 uid = 0;
  g_variant_get(reply, "(u)", &uid);
  g_variant_unref(reply);
  return uid;
}

void on_method_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* facility = static_cast<Facility*>(data);
  if (g_strcmp0(method, "ExecuteCallback") != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               "unknown method");
    return;
  }
  // Any client of the bus may call: only our own user's launches count.
  auto uid = sender_uid(bus, sender ? sender : "");
  if (!uid || *uid != ::getuid()) {
    diagnostics::log_backend_warning("instance: refused a forwarded launch from uid " +
                                     (uid ? std::to_string(*uid) : std::string("unknown")));
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                               "not a launch of this user");
    return;
  }
  std::vector<std::string> args;
  GVariantIter* iter = nullptr;
  const gchar* cwd = nullptr;
  // The iterator is ours to free, while "&s" borrows text from `parameters`. The items are copied
  // into `args` because returning the value gives up the invocation, and the parameters may go
  // with it.
  g_variant_get(parameters, "(as&s)", &iter, &cwd);
  const gchar* item = nullptr;
  while (g_variant_iter_next(iter, "&s", &item)) args.emplace_back(item);
  g_variant_iter_free(iter);
  // Answered before the callback runs: the second process sits in a blocking call and need not
  // wait for what the callback does.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (facility->callback) facility->callback(args);
}

}  // namespace

#ifdef QUORVANE_TEST_HOOKS
void inject_sender_uid_lookup(std::function<std::optional<uid_t>(const std::string& sender)> lookup) {
  g_uid_lookup = std::move(lookup);
}
#endif

namespace {

// OwnerGone is the one outcome that makes claim_single_instance try again; the other three map
// straight to an InstanceClaim.
enum class Attempt { Owned, Forwarded, OwnerGone, NoBus };

// Whether a forward failed because its owner left the bus while the call was
// under way or before it arrived: an instance that is closing (a restart
// hands over that way) lets the name go, and this launch may take it.
bool owner_went_away(const GError* error) {
  return error && error->domain == G_DBUS_ERROR &&
         (error->code == G_DBUS_ERROR_NO_REPLY || error->code == G_DBUS_ERROR_SERVICE_UNKNOWN ||
          error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER);
}

Result<Attempt> claim_once(GDBusConnection* bus, const std::vector<std::string>& args, const std::string& cwd,
                           SecondLaunchCallback& callback) {
  GError* error = nullptr;
  // Served before the name is ours, so no call arriving after it is lost.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
  // The callback is copied, not moved, because a later attempt needs it again.
  auto* facility = new Facility{bus, callback};
  guint registration = g_dbus_connection_register_object(bus, kSingleInstanceObjectPath, node->interfaces[0],
                                                         &vtable, facility, nullptr, &error);
  // The next call needs a null GError pointer again.
  if (registration == 0) g_clear_error(&error);

  // The flag keeps this process out of the queue for the name: while another holds it, the answer
  // comes at once and the forward below follows.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", kBusName, 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) {
    g_clear_error(&error);
    return Attempt::NoBus;
  }
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  if (answer == 1 || answer == 4) {  // primary owner, or already the owner
    g_facility = facility;
    return Attempt::Owned;
  }
  // The object is withdrawn before the facility it points to is deleted.
  if (registration != 0) g_dbus_connection_unregister_object(bus, registration);
  delete facility;

  // The "(ass)" format below ends the builder and takes its content, so it needs no clearing.
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (auto& a : args) g_variant_builder_add(&builder, "s", a.c_str());
  GVariant* forwarded = g_dbus_connection_call_sync(
      bus, kBusName, kSingleInstanceObjectPath, kSingleInstanceInterface, "ExecuteCallback",
      g_variant_new("(ass)", &builder, cwd.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!forwarded) {
    // Read before g_clear_error frees the error; the same holds for the message copied into
    // `cause`.
    const bool gone = owner_went_away(error);
    std::string cause = error ? error->message : "unknown error";
    g_clear_error(&error);
    if (gone) return Attempt::OwnerGone;
    return CommandError::shell("failed to forward arguments to the running instance: " + cause);
  }
  g_variant_unref(forwarded);
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  return Attempt::Forwarded;
}

// Each try is bus round trips, and an owner that goes away frees the name
// for the next: a few tries are enough unless launches keep racing.
constexpr int kClaimTries = 10;

}  // namespace

Result<InstanceClaim> claim_single_instance(const std::vector<std::string>& args, const std::string& cwd,
                                            SecondLaunchCallback callback) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return InstanceClaim::NoBus;
  }
  // The first nine departures of the owner lead to another attempt; the tenth ends in the error
  // below.
  for (int attempt = 1;; ++attempt) {
    auto claimed = claim_once(bus, args, cwd, callback);
    if (!claimed) return std::move(claimed).error();
    switch (*claimed) {
      case Attempt::Owned: return InstanceClaim::Owned;
      case Attempt::Forwarded: return InstanceClaim::Forwarded;
      case Attempt::NoBus: return InstanceClaim::NoBus;
      case Attempt::OwnerGone: break;
    }
    if (attempt == kClaimTries)
      return CommandError::shell("failed to forward arguments to the running instance: it kept leaving the bus");
    diagnostics::log_backend_info("instance: the running instance left before taking this launch; claiming the name again");
  }
}

}  // namespace quorvane_lib::platform::shell
