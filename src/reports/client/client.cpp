/*
 * Builds error events and timing transactions and passes them to the configured transport in
 * envelopes. An event usually starts in new_event, is completed by its caller and goes through
 * capture_event; a transaction is built and sent in one call. The process-wide client sits behind
 * a mutex and is shared by pointer, so a caller keeps its client alive even if another is bound
 * meanwhile.
 */
#include "reports/client/client.h"

#include <mutex>

#include "core/ids.h"

namespace quorvane_lib::reports::client {

namespace {

std::mutex g_client_mutex;
std::shared_ptr<const Client> g_client;

}  // namespace

Event Client::new_event() const {
  Event event;
  event.event_id = compact_id(new_random_uuid());
  event.timestamp = format_utc_millis(now_millis());
  event.release = options_.release;
  event.environment = options_.environment;
  event.server_name = options_.server_name;
  event.contexts.os = os_context();
  return event;
}

std::string Client::capture_event(Event event) const {
  if (event.event_id.empty()) event.event_id = compact_id(new_random_uuid());
  auto& crumbs = event.breadcrumbs.values;
  // Drops the oldest crumbs from the front: 130 with a limit of 100 lose the first 30. This comes
  // before the filter, which therefore sees the trimmed list.
  if (crumbs.size() > options_.max_breadcrumbs)
    crumbs.erase(crumbs.begin(), crumbs.end() - static_cast<std::ptrdiff_t>(options_.max_breadcrumbs));
  if (options_.before_send) {
    std::optional<Event> kept = options_.before_send(std::move(event));
    if (!kept) return std::string(kNilEventId);
    // The filter's result replaces the event entirely, its id included, so the id returned below
    // is read after this step.
    event = std::move(*kept);
  }
  if (!options_.transport) return std::string(kNilEventId);
  // Copied now because the event is moved into the envelope below.
  std::string id = event.event_id;
  Envelope envelope;
  envelope.event_id = hyphenated_id(id);
  envelope.event = std::move(event);
  if (!options_.transport->send_envelope(envelope)) return std::string(kNilEventId);
  return id;
}

bool Client::capture_transaction(std::string_view name, std::string_view op, std::int64_t start_ms,
                                 std::int64_t end_ms, std::map<std::string, std::string> tags) const {
  if (!options_.transport) return false;
  Transaction t;
  t.event_id = compact_id(new_random_uuid());
  t.transaction = std::string(name);
  t.start_timestamp = format_utc_millis(start_ms);
  t.timestamp = format_utc_millis(end_ms);
  t.release = options_.release;
  t.environment = options_.environment;
  t.server_name = options_.server_name;
  t.tags = std::move(tags);
  TraceContext trace;
  trace.trace_id = compact_id(new_random_uuid());
  // A span id is half as long as a trace id, so the first 16 of 32 digits are taken from a
  // separate random id.
  trace.span_id = compact_id(new_random_uuid()).substr(0, 16);
  trace.op = std::string(op);
  t.contexts.trace = std::move(trace);
  t.contexts.os = os_context();
  Envelope envelope;
  envelope.event_id = hyphenated_id(t.event_id);
  // Transactions travel as ready-made JSON items, leaving the envelope's event empty. They do not
  // pass through before_send.
  envelope.items.push_back({"transaction", json::to_compact_string(t)});
  return options_.transport->send_envelope(envelope);
}

std::shared_ptr<const Client> current_client() {
  std::lock_guard lock(g_client_mutex);
  return g_client;
}

void bind_client(std::shared_ptr<const Client> client) {
  std::lock_guard lock(g_client_mutex);
  g_client = std::move(client);
}

}  // namespace quorvane_lib::reports::client
