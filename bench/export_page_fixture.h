// A page with many pictures in a fresh data folder, shared by the text and
// archive export benchmarks.
#pragma once

#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <string>

#include "db/open.h"

namespace qvbench {

namespace fs = std::filesystem;

inline void exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "bench setup failed: %s\n", error ? error : "?");
    std::abort();
  }
}

// Removes the bench's folder once the last copy of the page is gone.
struct RemovedAtEnd {
  fs::path folder;
  ~RemovedAtEnd() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

struct ExportPage {
  std::shared_ptr<RemovedAtEnd> removal;  // first, so it goes after the database closes
  std::shared_ptr<quorvane_lib::db::Database> database;
  fs::path vault;
  std::vector<fs::path> files;  // the pictures, in block order
};

// `pictures` PNG files of `png_bytes` each and `svgs` small SVG files, each
// linked by one image block, between `paragraphs` paragraphs.
inline ExportPage make_export_page(int pictures, std::size_t png_bytes, int svgs, int paragraphs) {
  std::string templ = (fs::temp_directory_path() / "qv-bench-XXXXXX").string();
  fs::path folder = ::mkdtemp(templ.data());
  ExportPage page;
  page.removal = std::make_shared<RemovedAtEnd>(RemovedAtEnd{folder});
  page.vault = folder / "vault";
  fs::create_directories(page.vault / "blobs");
  auto opened = quorvane_lib::db::open_database(folder / "quorvane.db");
  if (!opened) std::abort();
  sqlite3* conn = opened->connection.get();
  exec(conn, "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w', 'W', '" +
                 page.vault.string() + "', 0, 0)");
  exec(conn, "INSERT INTO pages (id, workspace_id, title, file_path, created_at, updated_at) VALUES "
             "('p', 'w', 'Bench', 'p.quorvane', 0, 0)");
  exec(conn, "BEGIN");
  std::string png(png_bytes, '\0');
  for (std::size_t i = 0; i < png.size(); ++i) png[i] = static_cast<char>((i * 2654435761u) >> 13);
  int order = 0;
  auto block = [&](const std::string& type, const std::string& content, const std::string& attributes) {
    exec(conn, "INSERT INTO blocks (id, page_id, block_type, content, attributes, sort_order, created_at, updated_at) "
               "VALUES ('b" + std::to_string(order) + "', 'p', '" + type + "', '" + content + "', '" + attributes +
                   "', " + std::to_string(order) + ", 0, 0)");
    ++order;
  };
  const int images = pictures + svgs;
  const int between = images ? paragraphs / images : paragraphs;
  for (int i = 0; i < images; ++i) {
    for (int k = 0; k < between; ++k) block("paragraph", "Notes on the reading, line " + std::to_string(k), "{}");
    const bool svg = i >= pictures;
    std::string name = "blobs/" + std::to_string(i) + (svg ? ".svg" : ".png");
    png[0] = static_cast<char>(i);  // every picture its own content
    std::ofstream(page.vault / name, std::ios::binary)
        << (svg ? std::string("<svg xmlns=\"http://www.w3.org/2000/svg\">") + std::string(2000, ' ') + "</svg>" : png);
    page.files.push_back(page.vault / name);
    block("image", "", "{\"url\":\"" + name + "\"}");
  }
  for (; order < paragraphs + images;) block("paragraph", "Closing notes", "{}");
  exec(conn, "COMMIT");
  page.database = quorvane_lib::db::make_database_state(std::move(*opened), folder / "vaults");
  return page;
}

}  // namespace qvbench
