#include "platform/opener/opener.h"

#include <gio/gio.h>

#include <string>

namespace quorvane_lib::platform::opener {

Result<void> open_uri(std::string_view uri) {
  std::string text(uri);
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) return ok();
  std::string message = error != nullptr && error->message != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return CommandError::shell(std::move(message));
}

Result<void> open_path(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return CommandError::shell(ec.message());
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, &error);
  if (uri == nullptr) {
    std::string message = error != nullptr && error->message != nullptr ? error->message : "invalid path";
    g_clear_error(&error);
    return CommandError::shell(std::move(message));
  }
  Result<void> result = open_uri(uri);
  g_free(uri);
  return result;
}

}  // namespace quorvane_lib::platform::opener
