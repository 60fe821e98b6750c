// Saving a 300-page subtree (15,000 blocks, 50 vault pictures of 1 MB) as a
// user template, beside loading the same pages and reading the pictures, in
// the same run; and instantiating the stored template beside the template
// command given the same document, with the time each holds the database
// lock, the same rows inserted bare in one transaction, and how long a
// get_settings waits meanwhile.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "commands/content/content_save.h"
#include "commands/image/image.h"
#include "commands/page/page_record.h"
#include "commands/settings/settings.h"
#include "commands/template/document.h"
#include "commands/template/engine.h"
#include "commands/template/template_commands.h"
#include "commands/user_template/store.h"
#include "commands/user_template/user_template_commands.h"
#include "core/allocator.h"
#include "core/ids.h"
#include "db/open.h"
#include "db/statement.h"
#include "json/parse.h"
#include "json/write.h"
#include "lib/command_table.h"
#include "peak_memory.h"
#include "router/call.h"
#include "router/table.h"
#include "vault/page_io.h"
#include "vault/paths.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvane_lib;
using Clock = std::chrono::steady_clock;

// The allocator as the program sets it at start.
const bool allocator_tuned = (tune_allocator(), true);
namespace tpl = quorvane_lib::commands::templates;
namespace utpl = quorvane_lib::commands::user_template;

constexpr int kChildren = 23;       // below the root
constexpr int kGrandchildren = 12;  // below each child: 1 + 23 + 276 = 300 pages
constexpr int kBlocksPerPage = 50;
constexpr int kPictures = 50;
constexpr std::size_t kPictureBytes = 1u << 20;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench setup failed: %s\n", what.c_str());
  std::abort();
}

template <class T>
T must(Result<T> r, const char* what) {
  if (!r) fail(std::string(what) + ": " + r.error().message());
  return std::move(r).value();
}

void must_run(sqlite3* conn, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) fail(error ? error : sql);
}

// A PNG signature followed by bytes that differ per picture.
std::string picture_bytes(int n) {
  std::string png(kPictureBytes, '\0');
  const char signature[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR";
  std::uint32_t x = 2463534242u + static_cast<std::uint32_t>(n) * 7919u;
  for (std::size_t i = 0; i < png.size(); ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    png[i] = static_cast<char>(x);
  }
  png.replace(0, sizeof signature - 1, signature, sizeof signature - 1);
  return png;
}

std::string string_json(std::string_view text) {
  std::string out;
  json::append_string(out, text);
  return out;
}

struct Fixture {
  fs::path root;
  std::shared_ptr<db::Database> database;
  platform::shell::AppHandle app = std::make_shared<platform::shell::App>();
  std::string root_page;
  std::vector<std::string> pages;           // the subtree, pre-order
  std::vector<fs::path> picture_files;      // in the vault
  std::string stored_id;                    // a saved template of the subtree
  std::string document_text;                // its stored text
  int workspaces = 0;

  Fixture() {
    std::string templ = (fs::temp_directory_path() / "qv-bench-XXXXXX").string();
    root = ::mkdtemp(templ.data());
    fs::create_directories(root / "vault");
    auto opened = must(db::open_database(root / "quorvane.db"), "open");
    database = db::make_database_state(std::move(opened), root / "vaults");
    app->states.manage(database);
    auto guard = must(db::lock_database(*database), "lock");
    sqlite3* conn = guard->get();
    must_run(conn, "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w', 'W', '" +
                       (root / "vault").string() + "', 0, 0)");
    int picture = 0;
    auto make_page = [&](const std::optional<std::string>& parent, const std::string& title) {
      auto page = must(commands::page::create_page_body(conn, "w", parent, title, "markdown", std::nullopt, std::nullopt),
                       "create page");
      std::vector<vault::ContentBlock> blocks;
      for (int b = 0; b < kBlocksPerPage; ++b) {
        vault::ContentBlock block;
        block.id = new_id();
        block.pageId = page.id;
        block.sortOrder = b;
        if (b == 0) {
          block.blockType = "heading";
          block.content = title;
          block.attributes = "{\"level\":1}";
        } else if (b == 25 && picture < kPictures) {
          auto checked = must(commands::image::check_image_bytes(picture_bytes(picture++)), "picture");
          auto stored = must(commands::image::store_page_image(conn, page.id, std::nullopt, checked), "store picture");
          picture_files.push_back(root / "vault" / stored.path);
          block.blockType = "image";
          block.attributes = "{\"url\":" + string_json(stored.path) + "}";
        } else if (b % 7 == 3) {
          block.blockType = "list_item";
          block.content = "Point " + std::to_string(b) + " to remember for the exam, with a `term` in it";
          block.attributes = "{}";
        } else {
          block.blockType = "paragraph";
          block.content = "Notes on the reading, line " + std::to_string(b) +
                          ", with some **bold** and *italic* text and a [link](https://example.test/" +
                          std::to_string(b) + ")";
          block.attributes = "{}";
        }
        blocks.push_back(std::move(block));
      }
      auto saved = commands::content::save_page_content(conn, page.id, blocks, false, std::nullopt, std::nullopt);
      if (!saved) fail(saved.error().message());
      pages.push_back(page.id);
      return page.id;
    };
    root_page = make_page(std::nullopt, "Course");
    for (int c = 0; c < kChildren; ++c) {
      std::string child = make_page(root_page, "Week " + std::to_string(c));
      for (int g = 0; g < kGrandchildren; ++g) make_page(child, "Lecture " + std::to_string(c) + "." + std::to_string(g));
    }
    if (picture != kPictures) fail("pictures");
  }
  ~Fixture() {
    database.reset();
    app.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // A fresh workspace with a vault of its own.
  std::string new_workspace(sqlite3* conn) {
    std::string id = "t" + std::to_string(++workspaces);
    fs::create_directories(root / id);
    must_run(conn, "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('" + id + "', '" +
                       id + "', '" + (root / id).string() + "', 0, 0)");
    return id;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The command as the router runs it, given its arguments object.
router::Answer run_command(Fixture& f, std::string_view name, router::Answer (*body)(router::Call&),
                           std::string payload) {
  platform::shell::IncomingCommand in;
  in.name = std::string(name);
  in.window = "main";
  in.payload = std::move(payload);
  router::set_command_table(command_table());
  router::Call call(f.app, *router::find_command(name), std::move(in));
  return body(call);
}

std::string answer_fault(const router::Answer& answer) {
  if (answer.kind == router::Answer::Kind::Json) return "";
  return answer.kind == router::Answer::Kind::Failed ? answer.error.message() : answer.body;
}

bool failed(benchmark::State& state, const router::Answer& answer) {
  std::string fault = answer_fault(answer);
  if (fault.empty()) return false;
  state.SkipWithError(fault.c_str());
  return true;
}

// The whole file.
std::string read_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::string bytes;
  char buffer[1 << 16];
  for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
  if (fd >= 0) ::close(fd);
  return bytes;
}

void BM_SaveAsTemplate(benchmark::State& state) {
  auto& f = fixture();
  const std::string payload = "{\"pageId\":" + string_json(f.root_page) + ",\"name\":\"Course\"}";
  for (auto _ : state) {
    auto answer = run_command(f, "save_as_template", &utpl::save_as_template, payload);
    if (failed(state, answer)) break;
    state.PauseTiming();
    {
      // Only the fixture's own template stays.
      auto guard = db::lock_database(*f.database);
      must_run((*guard)->get(), "DELETE FROM user_templates WHERE id <> '" + f.stored_id + "'");
    }
    state.ResumeTiming();
  }
  state.counters["peak_kib"] = static_cast<double>(qvbench::peak_kib());
}

void BM_LoadPagesAndPictures(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto guard = db::lock_database(*f.database);
    std::size_t blocks = 0;
    for (const auto& id : f.pages) {
      auto content = vault::load_page_with_ink((*guard)->get(), id);
      if (!content) state.SkipWithError(content.error().message().c_str());
      else blocks += content->blocks.size();
      benchmark::DoNotOptimize(content);
    }
    std::size_t bytes = 0;
    for (const auto& path : f.picture_files) bytes += read_file(path).size();
    if (blocks != f.pages.size() * kBlocksPerPage || bytes != kPictures * kPictureBytes)
      state.SkipWithError("the fixture did not read back whole");
  }
}

// Saves the template the instantiation benchmarks apply.
void prepare_stored_template(Fixture& f);

// The save's own write alone: the stored text of the same subtree inserted
// as the save inserts it, which no capture can go below.
void BM_InsertStoredText(benchmark::State& state) {
  auto& f = fixture();
  prepare_stored_template(f);
  for (auto _ : state) {
    state.PauseTiming();
    db::SqlParams params{new_id(), "w", "Course", "subtree", f.document_text, std::int64_t{0}};
    state.ResumeTiming();
    {
      auto guard = db::lock_database(*f.database);
      auto inserted = db::execute_sql((*guard)->get(),
                                      "INSERT INTO user_templates (id, workspace_id, name, kind, template, "
                                      "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
                                      db::ParamList{params});
      if (!inserted) state.SkipWithError(inserted.error().message.c_str());
    }
    state.PauseTiming();
    {
      auto guard = db::lock_database(*f.database);
      must_run((*guard)->get(), "DELETE FROM user_templates WHERE id <> '" + f.stored_id + "'");
    }
    state.ResumeTiming();
  }
  state.counters["text_mib"] = static_cast<double>(f.document_text.size()) / (1 << 20);
}

void prepare_stored_template(Fixture& f) {
  if (!f.stored_id.empty()) return;
  auto answer = run_command(f, "save_as_template", &utpl::save_as_template,
                            "{\"pageId\":" + string_json(f.root_page) + ",\"name\":\"Course\"}");
  if (auto fault = answer_fault(answer); !fault.empty()) fail(fault);
  auto saved = json::parse(answer.body);
  if (!saved) fail("answer");
  for (const auto& m : saved->members)
    if (m.key == "id") f.stored_id = m.value.string();
  auto guard = must(db::lock_database(*f.database), "lock");
  auto text = db::query_one_sql<db::TextColumn>(guard->get(), "SELECT template FROM user_templates WHERE id = ?1",
                                                db::OneText{f.stored_id});
  if (!text) fail("stored text");
  f.document_text = std::move(text).value();
}

std::string fresh_workspace(Fixture& f) {
  auto guard = db::lock_database(*f.database);
  return f.new_workspace((*guard)->get());
}

void drop_workspace_vault(Fixture& f, const std::string& id) {
  std::error_code ec;
  fs::remove_all(f.root / id, ec);
}

void BM_InstantiateUserTemplate(benchmark::State& state) {
  auto& f = fixture();
  prepare_stored_template(f);
  for (auto _ : state) {
    state.PauseTiming();
    std::string target = fresh_workspace(f);
    state.ResumeTiming();
    auto answer = run_command(f, "instantiate_user_template", &utpl::instantiate_user_template,
                              "{\"id\":" + string_json(f.stored_id) + ",\"workspaceId\":" + string_json(target) + "}");
    if (failed(state, answer)) break;
    state.PauseTiming();
    drop_workspace_vault(f, target);
    state.ResumeTiming();
  }
}

void BM_InstantiateTemplate(benchmark::State& state) {
  auto& f = fixture();
  prepare_stored_template(f);
  for (auto _ : state) {
    state.PauseTiming();
    std::string target = fresh_workspace(f);
    std::string payload = "{\"template\":" + f.document_text + ",\"workspaceId\":" + string_json(target) + "}";
    state.ResumeTiming();
    auto answer = run_command(f, "instantiate_template", &tpl::instantiate_template, std::move(payload));
    if (failed(state, answer)) break;
    state.PauseTiming();
    drop_workspace_vault(f, target);
    state.ResumeTiming();
  }
}

tpl::Template stored_document(Fixture& f) {
  return must(
      [&]() -> Result<tpl::Template> {
        auto read = tpl::deserialize_template_document(f.document_text);
        if (!read) return CommandError::invalid(read.error().text());
        return std::move(read).value();
      }(),
      "document");
}

// What the command does while it holds the lock for the rows, timed from
// the lock taken to the lock given back; its work before that (the stored
// text read and parsed, the rows made, the page files written) is not timed.
void BM_LockHeldUserTemplate(benchmark::State& state) {
  auto& f = fixture();
  prepare_stored_template(f);
  const tpl::Template document = stored_document(f);
  for (auto _ : state) {
    state.PauseTiming();
    std::string target = fresh_workspace(f);
    auto prepared = tpl::prepare_template(document, target, std::nullopt, f.root / target);
    if (!prepared || !tpl::write_prepared_page_files(*prepared)) fail("prepare");
    state.ResumeTiming();
    {
      auto guard = db::lock_database(*f.database);
      auto made = tpl::commit_prepared_template((*guard)->get(), *prepared, document);
      if (!made) state.SkipWithError(made.error().message().c_str());
    }
    state.PauseTiming();
    drop_workspace_vault(f, target);
    state.ResumeTiming();
  }
}

// The rows an application of the template wrote, as they stand.
struct TableRows {
  std::string table;
  std::vector<std::vector<sqlite3_value*>> rows;
};

// Every row of the workspace's pages, their blocks, ink, links and search
// documents and of its collections, in the order they can be inserted.
std::vector<TableRows> read_workspace_rows(sqlite3* conn, const std::string& workspace) {
  const std::string pages = "(SELECT id FROM pages WHERE workspace_id = '" + workspace + "')";
  const std::string collections = "(SELECT id FROM collections WHERE workspace_id = '" + workspace + "')";
  const std::vector<std::pair<std::string, std::string>> tables = {
      {"collections", "workspace_id = '" + workspace + "'"},
      {"collection_properties", "collection_id IN " + collections},
      {"collection_rows", "collection_id IN " + collections},
      {"collection_values", "row_id IN (SELECT id FROM collection_rows WHERE collection_id IN " + collections + ")"},
      {"pages", "workspace_id = '" + workspace + "' ORDER BY rowid"},
      {"blocks", "page_id IN " + pages + " ORDER BY rowid"},
      {"ink_layers", "page_id IN " + pages},
      {"ink_strokes", "layer_id IN (SELECT id FROM ink_layers WHERE page_id IN " + pages + ")"},
      {"page_links", "source_page_id IN " + pages},
      {"search_documents", "workspace_id = '" + workspace + "'"},
  };
  std::vector<TableRows> out;
  for (const auto& [table, where] : tables) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(conn, ("SELECT * FROM " + table + " WHERE " + where).c_str(), -1, &stmt, nullptr) !=
        SQLITE_OK)
      fail(sqlite3_errmsg(conn));
    TableRows rows{table, {}};
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<sqlite3_value*> row;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) row.push_back(sqlite3_value_dup(sqlite3_column_value(stmt, c)));
      rows.rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    out.push_back(std::move(rows));
  }
  return out;
}

void free_rows(std::vector<TableRows>& tables) {
  for (auto& t : tables)
    for (auto& row : t.rows)
      for (sqlite3_value* v : row) sqlite3_value_free(v);
  tables.clear();
}

// The floor of the lock's hold: the rows an application wrote, inserted
// again as they stand with one prepared statement a table, in one
// transaction.
void BM_BareInsertRows(benchmark::State& state) {
  auto& f = fixture();
  prepare_stored_template(f);
  for (auto _ : state) {
    state.PauseTiming();
    std::string target = fresh_workspace(f);
    auto answer = run_command(f, "instantiate_user_template", &utpl::instantiate_user_template,
                              "{\"id\":" + string_json(f.stored_id) + ",\"workspaceId\":" + string_json(target) + "}");
    if (failed(state, answer)) break;
    std::vector<TableRows> tables;
    std::size_t count = 0;
    {
      auto guard = db::lock_database(*f.database);
      sqlite3* conn = (*guard)->get();
      tables = read_workspace_rows(conn, target);
      must_run(conn, "DELETE FROM search_documents WHERE workspace_id = '" + target + "'");
      must_run(conn, "DELETE FROM collections WHERE workspace_id = '" + target + "'");
      must_run(conn, "DELETE FROM pages WHERE workspace_id = '" + target + "'");
    }
    state.ResumeTiming();
    {
      auto guard = db::lock_database(*f.database);
      sqlite3* conn = (*guard)->get();
      must_run(conn, "BEGIN");
      for (const auto& t : tables) {
        if (t.rows.empty()) continue;
        std::string sql = "INSERT INTO " + t.table + " VALUES (?";
        for (std::size_t c = 1; c < t.rows.front().size(); ++c) sql += ",?";
        sql += ")";
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(conn, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(conn));
        for (const auto& row : t.rows) {
          for (std::size_t c = 0; c < row.size(); ++c) sqlite3_bind_value(stmt, static_cast<int>(c + 1), row[c]);
          if (sqlite3_step(stmt) != SQLITE_DONE) fail(sqlite3_errmsg(conn));
          sqlite3_reset(stmt);
          ++count;
        }
        sqlite3_finalize(stmt);
      }
      must_run(conn, "COMMIT");
    }
    state.PauseTiming();
    free_rows(tables);
    state.counters["rows"] = static_cast<double>(count);
    drop_workspace_vault(f, target);
    state.ResumeTiming();
  }
}

// get_settings sent again and again while a user template is applied: its
// longest answer against the longest hold of the lock in the same
// application. The application runs the command's steps one by one, each
// hold timed: the stored text read under the lock, read as a template
// outside it, the vault looked up under the lock, the rows made and the page
// files written outside it, then the rows written under the lock.
void BM_SettingsDuringApply(benchmark::State& state) {
  auto& f = fixture();
  prepare_stored_template(f);
  double longest = 0, longest_hold = 0, over_hold = -1e9;
  std::size_t answers = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string target = fresh_workspace(f);
    state.ResumeTiming();
    std::atomic<bool> done{false};
    double hold = 0;
    std::thread apply([&] {
      auto held = [&](auto&& step) {
        auto guard = db::lock_database(*f.database);
        if (!guard) fail("lock");
        auto taken = Clock::now();
        auto result = step((*guard)->get());
        hold = std::max(hold, std::chrono::duration<double, std::milli>(Clock::now() - taken).count());
        return result;
      };
      auto stored = held([&](sqlite3* conn) { return utpl::load_user_template_text(conn, f.stored_id); });
      if (!stored) fail("stored text");
      auto document = utpl::read_user_template_document(*stored);
      if (!document) fail("document");
      std::string().swap(stored->text);
      auto vault = held([&](sqlite3* conn) { return vault::load_workspace_vault_path(conn, target); });
      if (!vault) fail("vault");
      auto prepared = tpl::prepare_template(*document, target, std::nullopt, *vault);
      if (!prepared || !tpl::write_prepared_page_files(*prepared)) fail("prepare");
      auto made =
          held([&](sqlite3* conn) { return tpl::commit_prepared_template(conn, *prepared, *document); });
      if (!made) fail(made.error().message().c_str());
      done = true;
    });
    double longest_here = 0;
    while (!done) {
      auto sent = Clock::now();
      auto answer = run_command(f, "get_settings", &commands::settings::get_settings, "{}");
      if (!answer_fault(answer).empty()) fail(answer_fault(answer));
      longest_here = std::max(longest_here, std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
      ++answers;
    }
    apply.join();
    longest = std::max(longest, longest_here);
    longest_hold = std::max(longest_hold, hold);
    over_hold = std::max(over_hold, longest_here - hold);
    state.PauseTiming();
    drop_workspace_vault(f, target);
    state.ResumeTiming();
  }
  state.counters["longest_get_settings_ms"] = longest;
  state.counters["longest_hold_ms"] = longest_hold;
  state.counters["get_settings_over_hold_ms"] = over_hold;
  state.counters["answers"] = static_cast<double>(answers);
}

// The whole application under the lock, as a built-in template is applied.
void BM_LockHeldTemplate(benchmark::State& state) {
  auto& f = fixture();
  prepare_stored_template(f);
  const tpl::Template document = stored_document(f);
  for (auto _ : state) {
    state.PauseTiming();
    std::string target = fresh_workspace(f);
    state.ResumeTiming();
    {
      auto guard = db::lock_database(*f.database);
      auto made = tpl::instantiate_template_json((*guard)->get(), document, target, std::nullopt);
      if (!made) state.SkipWithError(made.error().message().c_str());
    }
    state.PauseTiming();
    drop_workspace_vault(f, target);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_SaveAsTemplate)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadPagesAndPictures)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_InsertStoredText)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_InstantiateUserTemplate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InstantiateTemplate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LockHeldUserTemplate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareInsertRows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SettingsDuringApply)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LockHeldTemplate)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
