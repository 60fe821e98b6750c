#include "reports/event_filter.h"

#include "reports/consent.h"
#include "reports/scrub.h"

namespace quorvane_lib::reports {

namespace {

// Copies only when the home folder occurs: a screenshot's Base64 text is
// large and holds none.
void replace_home_in(std::string& text, const std::string& home) {
  if (home.size() < 2 || text.find(home) == std::string::npos) return;
  text = replace_home_folder(text, home);
}

void replace_home_in(std::optional<std::string>& text, const std::string& home) {
  if (text) replace_home_in(*text, home);
}

}  // namespace

bool is_bug_report(const client::Event& event) {
  auto kind = event.tags.find("kind");
  return kind != event.tags.end() && kind->second == "bug-report";
}

std::optional<client::Event> filter_report_event(client::Event event) {
  const bool bug_report = is_bug_report(event);
  if (!report_consent() && !bug_report) return std::nullopt;
  event.server_name = "";
  event.user.reset();

  const std::string home = home_folder();
  const std::vector<std::string> logins = login_names();
  if (event.message) {
    // The user's own words keep their quotes and paths, but not the user.
    if (bug_report) {
      replace_home_in(*event.message, home);
      event.message = scrub_private_names(*event.message, logins);
    } else {
      event.message = scrub_home_paths(*event.message, home, logins);
    }
  }
  if (auto action = event.tags.find("action"); action != event.tags.end())
    action->second = scrub_home_paths(action->second, home, logins);
  for (auto& [key, value] : event.extra)
    if (value.is_string()) replace_home_in(value.text, home);
  if (event.exception) {
    for (client::ExceptionValue& exception : event.exception->values) {
      exception.value = scrub_home_paths(exception.value, home, logins);
      if (!exception.stacktrace) continue;
      for (client::Frame& frame : exception.stacktrace->frames) {
        for (std::optional<std::string>* path : {&frame.filename, &frame.abs_path})
          if (*path) **path = scrub_frame_path(**path, home, logins);
      }
    }
  }
  return event;
}

}  // namespace quorvane_lib::reports
