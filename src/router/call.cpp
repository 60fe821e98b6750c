#include "router/call.h"

#include "json/parse.h"
#include "json/value.h"

#include <unordered_set>
#include <utility>

namespace quorvane_lib::router {

namespace shell = platform::shell;

namespace {

// Offset of the first fault carried in `v` (a string or a number that only
// fails once taken), in text order.
std::optional<std::uint32_t> first_issue(const json::Value& v) {
  if (v.issue != json::Issue::None) return v.issue_at;
  for (const json::Value& item : v.items)
    if (auto at = first_issue(item)) return at;
  for (const json::Member& m : v.members) {
    if (m.key_issue != json::Issue::None) return m.key_issue_at;
    if (auto at = first_issue(m.value)) return at;
  }
  return std::nullopt;
}

// The argument whose value holds the payload's first fault, when that fault
// lies in a value rather than in the syntax around it: a path that is not
// UTF-8 is refused under its own key, whichever key is read first.
std::optional<std::string> key_of_first_fault(std::string_view payload) {
  json::Document doc = json::parse_document(payload, json::Input::Bytes);
  if (!doc.root || !doc.root->is_object()) return std::nullopt;
  for (const json::Member& m : doc.root->members) {
    auto at = m.key_issue != json::Issue::None ? std::optional<std::uint32_t>(m.key_issue_at) : first_issue(m.value);
    if (!at) continue;
    if (doc.fault && doc.fault_at < *at) return std::nullopt;
    return m.key;
  }
  return std::nullopt;
}

}  // namespace

Call::Call(shell::AppHandle app, const CommandSpec& spec, shell::IncomingCommand command)
    : app_(std::move(app)),
      spec_(&spec),
      window_(std::move(command.window)),
      page_(command.page),
      payload_(std::move(command.payload)) {}

Call::Call(Call&&) noexcept = default;
Call& Call::operator=(Call&&) noexcept = default;
Call::~Call() = default;

const shell::RawBody* Call::raw_body() const { return std::get_if<shell::RawBody>(&payload_); }

std::string Call::take_raw_bytes() {
  auto* body = std::get_if<shell::RawBody>(&payload_);
  return body ? std::exchange(body->bytes, std::string()) : std::string();
}

ArgResult<const json::Value*> Call::payload_object(std::string_view key) {
  if (raw_body()) return Refusal{refusal_bytes_payload(spec_->name, key)};
  if (!parsed_ && !parse_failure_) {
    auto parsed = json::parse(std::get<std::string>(payload_), {json::Input::Bytes});
    if (!parsed) {
      // Arguments carry no position.
      parse_failure_ = parsed.error().message;
      parse_failure_key_ = key_of_first_fault(std::get<std::string>(payload_));
    } else if (!parsed->is_object()) {
      // A payload that is not an object holds no keys.
      parsed_ = std::make_unique<json::Value>(json::Value::object());
    } else {
      // A key repeated in the arguments object refuses the call.
      std::unordered_set<std::string_view> seen;
      for (const auto& member : parsed->members)
        if (!seen.insert(member.key).second) {
          parse_failure_ = "duplicate field `" + member.key + "`";
          break;
        }
      if (!parse_failure_) parsed_ = std::make_unique<json::Value>(std::move(parsed).value());
    }
  }
  if (parse_failure_)
    return Refusal{refusal_invalid(spec_->name, parse_failure_key_ ? std::string_view(*parse_failure_key_) : key,
                                   *parse_failure_)};
  return parsed_.get();
}

ArgResult<bool> Call::has_key(std::string_view key) {
  auto object = payload_object(key);
  if (!object) return std::move(object).error();
  return (*object)->find(key) != nullptr;
}

ArgResult<const json::Value*> Call::required_value(std::string_view key) {
  auto object = payload_object(key);
  if (!object) return std::move(object).error();
  const json::Value* value = (*object)->find(key);
  if (!value) return Refusal{refusal_missing_key(spec_->name, key)};
  return value;
}

ArgResult<const json::Value*> Call::optional_value(std::string_view key) {
  auto object = payload_object(key);
  if (!object) return std::move(object).error();
  const json::Value* value = (*object)->find(key);
  if (value && value->is_null()) value = nullptr;
  return value;
}

}  // namespace quorvane_lib::router
