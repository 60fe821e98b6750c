// One command under way: its payload, its arguments read by key in table
// order, and its managed state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.h"
#include "platform/shell/shell.h"
#include "router/router.h"
#include "router/table.h"

namespace quorvane_lib::json {
class Value;
}

namespace quorvane_lib::router {

template <class T>
using ArgResult = Result<T, Refusal>;

class Call {
 public:
  Call(platform::shell::AppHandle app, const CommandSpec& spec, platform::shell::IncomingCommand command);
  Call(Call&&) noexcept;
  Call& operator=(Call&&) noexcept;
  ~Call();

  const platform::shell::AppHandle& app() const { return app_; }
  const CommandSpec& spec() const { return *spec_; }
  std::string_view name() const { return spec_->name; }
  const std::string& window() const { return window_; }
  // The page of the window that sent the command (see IncomingCommand).
  std::uint64_t page() const { return page_; }
  // The raw body of a raw-body command; none for a JSON payload.
  const platform::shell::RawBody* raw_body() const;
  // The raw body's bytes, handed over rather than copied (a body reaches
  // hundreds of MB); the body is left empty. Empty for a JSON payload.
  std::string take_raw_bytes();

  // The value under `key`: refused when missing (or null), when the payload is
  // a raw body, or when the payload itself cannot be read.
  ArgResult<const json::Value*> required_value(std::string_view key);
  // Absent or null gives none.
  ArgResult<const json::Value*> optional_value(std::string_view key);
  // Whether `key` is a member of the payload (null counts as present).
  ArgResult<bool> has_key(std::string_view key);

  // Managed state by type, refused with the step-9 text when not registered.
  template <class T>
  ArgResult<std::shared_ptr<T>> state(std::string_view field) const {
    if (auto s = app_->states.get<T>()) return s;
    return Refusal{refusal_state_not_managed(spec_->name, field)};
  }

 private:
  // Parses the JSON payload once; refusals name the key being read.
  ArgResult<const json::Value*> payload_object(std::string_view key);

  platform::shell::AppHandle app_;
  const CommandSpec* spec_;
  std::string window_;
  std::uint64_t page_ = 0;
  std::variant<std::string, platform::shell::RawBody> payload_;
  std::unique_ptr<json::Value> parsed_;
  std::optional<std::string> parse_failure_;
  std::optional<std::string> parse_failure_key_;  // the argument that holds it, when one does
};

}  // namespace quorvane_lib::router
