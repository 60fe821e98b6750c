/*
 * Router commands that fetch the shared state, call the matching function of the update code and
 * turn its result into an answer. Errors are passed on unchanged, and a success without data
 * answers null.
 */
#include "update/update_commands.h"

#include "router/call.h"
#include "update/install.h"
#include "update/pending_update.h"

namespace quorvane_lib::update {

router::Answer pending_update(router::Call& call) {
  auto pending = call.state<PendingUpdate>("pending");
  if (!pending) return std::move(pending).error();
  auto info = read_pending_update(**pending);
  if (!info) return std::move(info).error();
  // No pending update is a normal answer, not an error: the caller gets null in place of the JSON
  // object.
  if (!info.value()) return router::Answer::null();
  return router::Answer::json(std::move(*info.value()));
}

router::Answer open_update_download(router::Call& call) {
  auto pending = call.state<PendingUpdate>("pending");
  if (!pending) return std::move(pending).error();
  auto opened = open_pending_update_download(**pending);
  if (!opened) return std::move(opened).error();
  return router::Answer::null();
}

router::Answer install_update(router::Call& call) {
  auto installed = install_update_body(call.app());
  if (!installed) return std::move(installed).error();
  return router::Answer::null();
}

}  // namespace quorvane_lib::update
