// Build-time tool: turns messages/en.txt and messages/fr.txt into the embedded
// catalogue tables. Fails the build when the two files do not hold the same
// keys, so no key ships without its French text.
//
// Source format: one "key = text" per line; blank lines and lines starting
// with "#" are ignored; in the text "\n" is a line feed and "\\" a backslash.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

static bool load(const char* path, std::map<std::string, std::string>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << path << ": cannot open\n";
    return false;
  }
  std::string line;
  int number = 0;
  bool ok = true;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    auto eq = line.find(" = ");
    if (eq == std::string::npos) {
      std::cerr << path << ":" << number << ": expected \"key = text\"\n";
      ok = false;
      continue;
    }
    std::string key = line.substr(0, eq);
    std::string raw = line.substr(eq + 3);
    std::string text;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\' && i + 1 < raw.size()) {
        char n = raw[++i];
        if (n == 'n') text.push_back('\n');
        else if (n == '\\') text.push_back('\\');
        else {
          std::cerr << path << ":" << number << ": unknown escape \\" << n << "\n";
          ok = false;
        }
      } else {
        text.push_back(raw[i]);
      }
    }
    if (!out.emplace(key, text).second) {
      std::cerr << path << ":" << number << ": duplicate key " << key << "\n";
      ok = false;
    }
  }
  return ok;
}

static std::string table(const std::map<std::string, std::string>& entries) {
  // std::map orders keys by bytes, as the embedded form wants.
  std::string out = std::to_string(entries.size()) + ";";
  for (auto& [k, v] : entries) out += std::to_string(k.size()) + "," + std::to_string(v.size()) + ";" + k + v;
  return out;
}

static std::string cpp_literal(const std::string& bytes) {
  std::ostringstream o;
  o << "std::string_view(\"";
  int col = 0;
  for (unsigned char c : bytes) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\%03o", c);
    o << buf;
    if (++col % 40 == 0) o << "\"\n\"";
  }
  o << "\", " << bytes.size() << ")";
  return o.str();
}

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: qv-gen-catalogue en.txt fr.txt out.cpp\n";
    return 2;
  }
  std::map<std::string, std::string> en, fr;
  bool ok = load(argv[1], en) & load(argv[2], fr);
  for (auto& [k, v] : en)
    if (!fr.count(k)) { std::cerr << argv[2] << ": missing key " << k << "\n"; ok = false; }
  for (auto& [k, v] : fr)
    if (!en.count(k)) { std::cerr << argv[1] << ": missing key " << k << "\n"; ok = false; }
  // French typography: a no-break space before ":" and inside « », a narrow
  // one before ";". A plain space there is a typing slip.
  for (auto& [k, v] : fr)
    for (const char* slip : {" :", " ;", "\xc2\xab ", " \xc2\xbb"})
      if (v.find(slip) != std::string::npos) {
        std::cerr << argv[2] << ": " << k << ": plain space in \"" << slip << "\"\n";
        ok = false;
      }
  if (!ok) return 1;
  std::ofstream out(argv[3], std::ios::binary);
  out << "// Generated from messages/*.txt; do not edit.\n#include <string_view>\n"
      << "namespace quorvane_lib {\n"
      << "extern const std::string_view kCatalogueEn;\nextern const std::string_view kCatalogueFr;\n"
      << "const std::string_view kCatalogueEn = " << cpp_literal(table(en)) << ";\n"
      << "const std::string_view kCatalogueFr = " << cpp_literal(table(fr)) << ";\n"
      << "}  // namespace quorvane_lib\n";
  return out ? 0 : 1;
}
