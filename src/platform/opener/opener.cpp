/*
 * Launches an address through GIO and turns a failed launch into a shell error.
 */
#include "platform/opener/opener.h"

#include <gio/gio.h>

#include <string>

namespace quorvane_lib::platform::opener {

Result<void> open_uri(std::string_view uri) {
  GError* error = nullptr;
  // A string_view may lack the terminating null that GIO needs.
  std::string text(uri);
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
    std::string message = error ? error->message : "no handler";
    if (error) g_error_free(error);
    return CommandError::shell(message);
  }
  return ok();
}

}  // namespace quorvane_lib::platform::opener
