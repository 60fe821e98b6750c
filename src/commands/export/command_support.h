// What the export command wrappers share: reading export records, the
// runtime of the call and the ExportResult answer.
#pragma once

#include <memory>
#include <string_view>

#include "core/result.h"
#include "export/cache/cache.h"
#include "json/json.h"
#include "platform/runtime/runtime.h"
#include "router/args.h"
#include "router/call.h"

namespace quorvane_lib::commands::export_ {

// Export records name null "unit value" in their refusals.
template <class T>
router::ArgResult<T> read_export_arg(router::Call& call, std::string_view key) {
  return router::read_arg<T>(call, key, json::export_argument_options());
}

inline router::Answer result_answer(const quorvane_lib::export_::cache::ExportResult& result) {
  return router::Answer::json(quorvane_lib::export_::cache::export_result_to_json(result));
}

inline std::shared_ptr<platform::runtime::Runtime> runtime_of(const router::Call& call) {
  return call.app()->states.get<platform::runtime::Runtime>();
}

inline CommandError no_runtime() { return CommandError::shell("the runtime is not running"); }

}  // namespace quorvane_lib::commands::export_
