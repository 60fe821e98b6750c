// qv-ical-dump FILE: reads an iCalendar file in the zone TZ names and prints
// its items, one JSON object a line, or the reader's error text alone with
// exit status 1.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "commands/study/ical/ical.h"
#include "json/write.h"
#include "platform/timezone/timezone.h"

namespace ical = quorvane_lib::commands::study::ical;

namespace {

// Builds one object without its line break. Missing optional values are written as null rather
// than left out, so each line carries the same keys in the same order.
std::string item_line(const ical::ParsedCalendarItem& item) {
  std::string out;
  quorvane_lib::json::Writer w(out);
  auto optional_text = [&](const std::optional<std::string>& text) {
    if (text) w.string(*text);
    else w.null();
  };
  w.begin_object();
  w.key("uid");
  w.string(item.uid);
  w.key("recurrence_id");
  w.string(item.recurrence_id);
  w.key("title");
  w.string(item.title);
  w.key("location");
  optional_text(item.location);
  w.key("description");
  optional_text(item.description);
  w.key("starts_at");
  w.i64(item.starts_at);
  w.key("ends_at");
  if (item.ends_at) w.i64(*item.ends_at);
  else w.null();
  w.key("all_day");
  w.boolean(item.all_day);
  w.end_object();
  return out;
}

}  // namespace

// Exit status 2 means a wrong call or a file that can't be opened, told on stderr; status 1 means
// the text was read but not accepted as a calendar, told on stdout.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: qv-ical-dump FILE\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "cannot open " << argv[1] << "\n";
    return 2;
  }
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto items = ical::parse_icalendar(text, quorvane_lib::platform::timezone::local_zone());
  if (!items) {
    std::cout << items.error().message() << "\n";
    return 1;
  }
  // A calendar without items prints nothing at all and still exits with 0.
  std::string out;
  for (const auto& item : *items) out.append(item_line(item)).push_back('\n');
  std::cout << out;
  return 0;
}
