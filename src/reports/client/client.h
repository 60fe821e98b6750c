// Our own error-report client: fresh events with the run's defaults, the
// program's event filter, and a transport that receives each finished
// envelope. It never touches the network itself.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "reports/client/dsn.h"
#include "reports/client/envelope.h"
#include "reports/client/event.h"

namespace quorvane_lib::reports::client {

// Receives finished envelopes; the store writes them to disk.
class Transport {
 public:
  virtual ~Transport() = default;
  // True once the envelope is kept.
  virtual bool send_envelope(const Envelope& envelope) = 0;
  // The envelopes are on disk already: nothing to wait for.
  virtual bool flush() { return true; }
  virtual bool shutdown() { return true; }
};

struct ClientOptions {
  Dsn dsn;
  std::string release;
  std::string environment;
  // Never filled from the machine's host name.
  std::string server_name;
  std::size_t max_breadcrumbs = 100;
  // Runs on every event before it is handed over; none drops it.
  std::function<std::optional<Event>(Event)> before_send;
  std::shared_ptr<Transport> transport;
};

// 32 zeros: the id of an event that was not kept.
inline constexpr std::string_view kNilEventId = "00000000000000000000000000000000";

class Client {
 public:
  explicit Client(ClientOptions options) : options_(std::move(options)) {}

  const ClientOptions& options() const { return options_; }

  // A fresh identifier (random), the current time, release, environment,
  // server name, the system context and the client's name.
  Event new_event() const;
  // Runs the filter and hands the envelope over; the event's id, or 32
  // zeros when the filter dropped it or the transport could not keep it.
  std::string capture_event(Event event) const;
  // A transaction from `start_ms` to `end_ms` (Unix milliseconds).
  bool capture_transaction(std::string_view name, std::string_view op, std::int64_t start_ms, std::int64_t end_ms,
                           std::map<std::string, std::string> tags) const;

 private:
  ClientOptions options_;
};

// The client of the running process, none before the reporter set it up
// (or without a service address).
std::shared_ptr<const Client> current_client();
void bind_client(std::shared_ptr<const Client> client);

}  // namespace quorvane_lib::reports::client
