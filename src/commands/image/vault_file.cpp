#include "commands/image/vault_file.h"

#include <system_error>

namespace quorvane_lib::commands::image {

namespace fs = std::filesystem;

bool path_inside(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

std::optional<fs::path> confine_to_vault(const fs::path& vault, std::string_view relative) {
  std::error_code ec;
  fs::path root = fs::weakly_canonical(vault, ec);
  if (ec) return std::nullopt;
  fs::path file = fs::weakly_canonical(root / fs::path(std::string(relative)), ec);
  if (ec || !path_inside(file, root) || file == root) return std::nullopt;
  return file;
}

}  // namespace quorvane_lib::commands::image
