/*
 * Turns router calls into requests to the native tablet stream and the stream's state into JSON
 * answers. A start parses `onBatch` into a channel id, ties it to the calling window and page, and
 * gives the stream a callback for its batches. A stop names only the window, so it needs no
 * channel.
 */
#include "commands/tablet/tablet_commands.h"

#include <string>

#include "json/write.h"
#include "platform/shell/web_shell.h"
#include "router/args.h"
#include "tablet/crash_marker.h"
#include "tablet/stream.h"

namespace quorvane_lib::commands::tablet {

namespace shell = platform::shell;
namespace stream = quorvane_lib::tablet;

router::Answer tablet_native_start(router::Call& call) {
  auto text = router::read_arg<std::string>(call, "onBatch");
  if (!text) return std::move(text).error();
  auto id = shell::parse_channel_argument(text.value());
  if (!id) {
    std::string found = "string ";
    json::append_string(found, text.value());
    return router::Refusal{
        router::refusal_invalid(call.name(), "onBatch", "invalid value: " + found + ", expected a channel")};
  }
  const shell::AppHandle& app = call.app();
  const shell::ChannelRef channel{call.window(), call.page(), *id};
  // Callable in both branches: without `send_channel` the stub returns an error text, so the
  // stream gets no empty function. The lambda copies the handle and the channel because it may run
  // after this call has returned.
  stream::BatchChannel send;
  if (app->ops.send_channel)
    send = [app, channel](std::string json) { return app->ops.send_channel(channel, std::move(json)); };
  else
    send = [](std::string) -> std::optional<std::string> { return std::string("this shell has no pages"); };
  stream::TabletStreamState state = stream::request_tablet_stream(app->ops.post_with_native_view, call.window(), send);
  return router::Answer::json(stream::tablet_stream_state_json(state));
}

router::Answer tablet_native_stop(router::Call& call) {
  stream::request_tablet_stream_stop(call.app()->ops.run_on_main, call.window());
  return router::Answer::null();
}

router::Answer tablet_native_crashed(router::Call&) {
  return router::Answer::json(stream::previous_run_ended_with_native_pen() ? "true" : "false");
}

}  // namespace quorvane_lib::commands::tablet
