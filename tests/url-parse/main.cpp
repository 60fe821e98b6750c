// qv-url-parse: one address a line on stdin, each a JSON string; prints
// the address as read, or "failure: " and the reason, one line each.
#include <iostream>
#include <string>

#include "json/parse.h"
#include "platform/url/url.h"

namespace url = quorvane_lib::platform::url;

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    auto value = quorvane_lib::json::parse(line, {quorvane_lib::json::Input::Bytes});
    if (!value || !value->is_string()) {
      std::cerr << "not a JSON string: " << line << "\n";
      return 2;
    }
    auto parsed = url::parse(value->string());
    if (parsed) std::cout << url::serialize(*parsed) << "\n";
    else std::cout << "failure: " << parsed.error().message << "\n";
  }
  return 0;
}
