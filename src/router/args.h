// Typed argument reading by key, with the refusal texts of the router.
#pragma once

#include <optional>
#include <string_view>

#include "json/json.h"
#include "router/call.h"

namespace quorvane_lib::router {

// A required argument: missing, null of a non-optional type, or the wrong
// shape is refused with the reader's detail (no position).
template <class T>
ArgResult<T> read_arg(Call& call, std::string_view key, const json::ReadOptions& options = json::argument_options()) {
  auto value = call.required_value(key);
  if (!value) return std::move(value).error();
  auto read = json::read<T>(**value, options);
  if (!read) return Refusal{refusal_invalid(call.name(), key, read.error().message)};
  return std::move(read).value();
}

// An optional argument: absent and null both give none.
template <class T>
ArgResult<std::optional<T>> read_optional_arg(Call& call, std::string_view key,
                                              const json::ReadOptions& options = json::argument_options()) {
  auto value = call.optional_value(key);
  if (!value) return std::move(value).error();
  if (!*value) return std::optional<T>();
  auto read = json::read<T>(**value, options);
  if (!read) return Refusal{refusal_invalid(call.name(), key, read.error().message)};
  return std::optional<T>(std::move(read).value());
}

}  // namespace quorvane_lib::router
