// What the client hands its transport: an error event, or other items
// (performance transactions) already serialised.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "reports/client/event.h"

namespace quorvane_lib::reports::client {

struct EnvelopeItem {
  std::string type;  // "transaction", …
  std::string payload;
};

struct Envelope {
  std::string event_id;  // hyphenated, 36 characters
  std::optional<Event> event;
  std::vector<EnvelopeItem> items;

  // True when every item is a transaction, or there is none.
  bool timing_only() const;
};

// The three-line form: {"event_id":…}, {"length":N,"type":T}, the payload,
// each ended by a line feed; one item header and payload per item.
std::string serialize_items(const std::string& event_id, const std::vector<EnvelopeItem>& items);

}  // namespace quorvane_lib::reports::client
