// Build-time tool: resolves the shell's permission definitions and the
// program's capability into the table of allowed shell commands.
//
// Usage: qv-gen-permissions <plugins.txt> <capability.txt> <out.cpp>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Permission {
  std::vector<std::string> allow, deny;
  std::vector<std::string> scope;
};

struct Plugin {
  std::vector<std::string> commands;
  std::map<std::string, Permission> permissions;
  std::map<std::string, std::vector<std::string>> sets;
};

std::map<std::string, Plugin> plugins;

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string dashed(std::string s) {
  for (char& c : s)
    if (c == '_') c = '-';
  return s;
}

bool fail(const std::string& why) {
  std::cerr << "qv-gen-permissions: " << why << "\n";
  return false;
}

bool load_plugins(const char* path) {
  std::ifstream in(path);
  if (!in) return fail(std::string(path) + ": cannot open");
  std::string line;
  while (std::getline(in, line)) {
    auto w = words(line);
    if (w.empty() || w[0][0] == '#') continue;
    if (w.size() < 3) return fail("short line: " + line);
    Plugin& p = plugins[w[1]];
    if (w[0] == "commands") {
      for (std::size_t i = 2; i < w.size(); ++i) {
        p.commands.push_back(w[i]);
        p.permissions["allow-" + dashed(w[i])].allow.push_back(w[i]);
        p.permissions["deny-" + dashed(w[i])].deny.push_back(w[i]);
      }
    } else if (w[0] == "permission") {
      Permission& perm = p.permissions[w[2]];
      perm = {};
      for (std::size_t i = 4; i < w.size(); ++i) (w[3] == "allow" ? perm.allow : perm.deny).push_back(w[i]);
    } else if (w[0] == "scope") {
      auto it = p.permissions.find(w[2]);
      if (it == p.permissions.end()) return fail("scope of unknown permission " + w[2]);
      it->second.scope.assign(w.begin() + 3, w.end());
    } else if (w[0] == "set") {
      p.sets[w[2]].assign(w.begin() + 3, w.end());
    } else {
      return fail("unknown line: " + line);
    }
  }
  return true;
}

struct Grant {
  std::string plugin, command;
  bool allow;
};

// Expands "<plugin>:<name>" (a set or a permission) into command grants.
bool expand(const std::string& plugin, const std::string& name, std::vector<Grant>& out, int depth = 0) {
  if (depth > 8) return fail("set nesting too deep at " + plugin + ":" + name);
  auto pit = plugins.find(plugin);
  if (pit == plugins.end()) return fail("unknown plugin " + plugin);
  Plugin& p = pit->second;
  if (auto s = p.sets.find(name); s != p.sets.end()) {
    for (const std::string& member : s->second) {
      auto colon = member.rfind(':');
      bool ok = colon == std::string::npos ? expand(plugin, member, out, depth + 1)
                                           : expand(member.substr(0, colon), member.substr(colon + 1), out, depth + 1);
      if (!ok) return false;
    }
    return true;
  }
  auto perm = p.permissions.find(name);
  if (perm == p.permissions.end()) return fail("unknown permission " + plugin + ":" + name);
  for (auto& c : perm->second.allow) out.push_back({plugin, c, true});
  for (auto& c : perm->second.deny) out.push_back({plugin, c, false});
  return true;
}

std::string key_of(const std::string& plugin, const std::string& command) {
  std::string short_name = plugin.rfind("core:", 0) == 0 ? plugin.substr(5) : plugin;
  return "plugin:" + short_name + "|" + command;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: qv-gen-permissions <plugins.txt> <capability.txt> <out.cpp>\n";
    return 2;
  }
  if (!load_plugins(argv[1])) return 1;

  std::ifstream cap(argv[2]);
  if (!cap) return fail(std::string(argv[2]) + ": cannot open"), 1;
  std::vector<std::string> windows;
  std::map<std::string, std::vector<std::string>> allowed;  // key -> url scope
  std::set<std::string> denied;
  std::string line;
  while (std::getline(cap, line)) {
    auto w = words(line);
    if (w.empty() || w[0][0] == '#') continue;
    if (w[0] == "windows") {
      windows.assign(w.begin() + 1, w.end());
    } else if (w[0] == "grant" && w.size() >= 2) {
      auto colon = w[1].rfind(':');
      if (colon == std::string::npos) return fail("grant without plugin: " + w[1]), 1;
      std::vector<Grant> grants;
      if (!expand(w[1].substr(0, colon), w[1].substr(colon + 1), grants)) return 1;
      std::vector<std::string> scope;
      if (w.size() > 2) {
        if (w[2] != "scope") return fail("unknown grant option " + w[2]), 1;
        scope.assign(w.begin() + 3, w.end());
      }
      for (auto& g : grants) {
        std::string key = key_of(g.plugin, g.command);
        if (g.allow) {
          auto& s = allowed[key];
          for (auto& u : scope) s.push_back(u);
        } else {
          denied.insert(key);
        }
      }
    } else {
      return fail("unknown capability line: " + line), 1;
    }
  }
  for (auto& key : denied) allowed.erase(key);

  std::ostringstream out;
  out << "// Generated by qv-gen-permissions; do not edit.\n"
      << "#include \"platform/shell/permissions.h\"\n\n"
      << "namespace quorvane_lib::permissions {\n\n"
      << "namespace {\nconst std::string_view kWindows[] = {";
  for (std::size_t i = 0; i < windows.size(); ++i) out << (i ? ", " : "") << quoted(windows[i]);
  out << "};\n";
  std::size_t n = 0;
  for (auto& [key, scope] : allowed) {
    if (scope.empty()) continue;
    out << "const std::string_view kScope" << n++ << "[] = {";
    for (std::size_t i = 0; i < scope.size(); ++i) out << (i ? ", " : "") << quoted(scope[i]);
    out << "};\n";
  }
  out << "const ShellCommandRule kRules[] = {\n";
  n = 0;
  for (auto& [key, scope] : allowed) {
    out << "    {" << quoted(key) << ", kWindows, ";
    if (scope.empty())
      out << "{}";
    else
      out << "kScope" << n++;
    out << "},\n";
  }
  out << "};\n}  // namespace\n\n"
      << "std::span<const ShellCommandRule> shell_command_table() { return kRules; }\n\n"
      << "}  // namespace quorvane_lib::permissions\n";
  std::ofstream file(argv[3], std::ios::trunc);
  file << out.str();
  return file ? 0 : 1;
}
