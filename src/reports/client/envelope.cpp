/*
 * Classifies an envelope by its content and writes items in a line-based form, with a JSON header
 * before each payload.
 */
#include "reports/client/envelope.h"

#include "json/write.h"

namespace quorvane_lib::reports::client {

bool Envelope::timing_only() const {
  // An event outweighs the items: one error makes the envelope more than timing.
  if (event) return false;
  for (const EnvelopeItem& item : items)
    if (item.type != "transaction") return false;
  return true;
}

std::string serialize_items(const std::string& event_id, const std::vector<EnvelopeItem>& items) {
  std::string out = "{\"event_id\":";
  json::append_string(out, event_id);
  out.append("}\n");
  for (const EnvelopeItem& item : items) {
    // The length counts bytes, not characters, and excludes the line feed added after the payload.
    // A reader can thus take in a payload that itself contains line feeds.
    out.append("{\"length\":").append(std::to_string(item.payload.size())).append(",\"type\":");
    json::append_string(out, item.type);
    out.append("}\n");
    out.append(item.payload).push_back('\n');
  }
  return out;
}

}  // namespace quorvane_lib::reports::client
