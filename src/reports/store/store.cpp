#include "reports/store/store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>

#include "core/ids.h"
#include "core/read_file.h"
#include "diagnostics/log.h"
#include "reports/consent.h"
#include "reports/event_filter.h"

namespace quorvane_lib::reports::store {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kExtension = ".envelope";
constexpr std::string_view kTimingSuffix = "-timing";

// The member `key` of an object, or null.
json::Value* member(json::Value& object, std::string_view key) {
  for (json::Member& m : object.members)
    if (m.key == key) return &m.value;
  return nullptr;
}

json::Value* at_path(json::Value& root, std::initializer_list<std::string_view> keys) {
  json::Value* v = &root;
  for (std::string_view key : keys) {
    if (!v->is_object()) return nullptr;
    v = member(*v, key);
    if (v == nullptr) return nullptr;
  }
  return v;
}

void set_member(json::Value& object, std::string_view key, json::Value value) {
  if (json::Value* existing = member(object, key)) {
    *existing = std::move(value);
    return;
  }
  json::Member m;
  m.key = std::string(key);
  m.value = std::move(value);
  object.members.push_back(std::move(m));
}

// Moves the member `from` to `to` (replacing one already there).
void rename_member(json::Value& object, std::string_view from, std::string_view to) {
  auto it = std::find_if(object.members.begin(), object.members.end(), [&](const json::Member& m) { return m.key == from; });
  if (it == object.members.end()) return;
  json::Value value = std::move(it->value);
  object.members.erase(it);
  set_member(object, to, std::move(value));
}

// Roughly what an event takes as JSON, to size the file's buffer once.
std::size_t estimated_event_size(const client::Event& event) {
  std::size_t size = 2048;
  if (event.message) size += event.message->size();
  for (const auto& [key, value] : event.extra) size += key.size() + (value.is_string() ? value.string().size() : 32) + 8;
  for (const auto& [key, value] : event.tags) size += key.size() + value.size() + 8;
  for (const client::Breadcrumb& crumb : event.breadcrumbs.values)
    size += 160 + crumb.category.size() + crumb.message.size() + 32 * crumb.data.size();
  if (event.exception) {
    for (const client::ExceptionValue& exception : event.exception->values) {
      size += 96 + exception.type.size() + exception.value.size();
      if (exception.stacktrace) size += 160 * exception.stacktrace->frames.size();
    }
  }
  return size;
}

struct ImageRange {
  std::uint64_t start;
  std::uint64_t end;  // excluded
  json::Value image_addr;
};

void write_all(int fd, std::string_view bytes, bool& ok) {
  while (ok && !bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool write_file(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  write_all(fd, bytes, ok);
  if (::close(fd) != 0) ok = false;
  return ok;
}

std::string stored_name(bool timing) {
  std::string stamp = std::to_string(std::max<std::int64_t>(now_millis(), 0));
  std::string name(16 - std::min<std::size_t>(stamp.size(), 16), '0');
  name.append(stamp).push_back('-');
  name.append(new_id());
  if (timing) name.append(kTimingSuffix);
  name.append(kExtension);
  return name;
}

bool is_timing_name(std::string_view name) {
  std::string_view stem = name.substr(0, name.size() - std::min(name.size(), kExtension.size()));
  return stem.size() >= kTimingSuffix.size() && stem.substr(stem.size() - kTimingSuffix.size()) == kTimingSuffix;
}

// The first (count − 100) of the timing names followed by the others, each
// oldest first.
std::vector<std::string> names_over_limit(const std::vector<std::string>& sorted) {
  std::vector<std::string> out;
  if (sorted.size() <= kKeptEnvelopes) return out;
  const std::size_t excess = sorted.size() - kKeptEnvelopes;
  for (const std::string& name : sorted)
    if (out.size() < excess && is_timing_name(name)) out.push_back(name);
  for (const std::string& name : sorted)
    if (out.size() < excess && !is_timing_name(name)) out.push_back(name);
  return out;
}

}  // namespace

std::optional<std::uint64_t> read_address(const json::Value& value) {
  if (!value.is_string()) return std::nullopt;
  std::string_view text = value.string();
  while (text.substr(0, 2) == "0x") text.remove_prefix(2);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t out = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
    if (out > (std::numeric_limits<std::uint64_t>::max() >> 4)) return std::nullopt;
    out = (out << 4) | digit;
  }
  return out;
}

void rewrite_debug_images(json::Value& event) {
  std::vector<ImageRange> ranges;
  if (json::Value* images = at_path(event, {"debug_meta", "images"}); images && images->is_array()) {
    for (json::Value& image : images->items) {
      if (!image.is_object()) continue;
      json::Value* type = member(image, "type");
      if (type == nullptr || !type->is_string() || type->string() != "symbolic") continue;
      *type = json::Value::from_string("elf");
      rename_member(image, "id", "debug_id");
      rename_member(image, "name", "code_file");
      json::Value* addr = member(image, "image_addr");
      json::Value* size = member(image, "image_size");
      if (addr == nullptr || size == nullptr) continue;
      auto start = read_address(*addr);
      auto length = size->as_u64();
      if (!start || !length) continue;
      std::uint64_t end = *length > std::numeric_limits<std::uint64_t>::max() - *start
                              ? std::numeric_limits<std::uint64_t>::max()
                              : *start + *length;
      ranges.push_back({*start, end, *addr});
    }
  }
  if (ranges.empty()) return;
  for (std::string_view list : {"exception", "threads"}) {
    json::Value* values = at_path(event, {list, "values"});
    if (values == nullptr || !values->is_array()) continue;
    for (json::Value& entry : values->items) {
      if (!entry.is_object()) continue;
      json::Value* frames = at_path(entry, {"stacktrace", "frames"});
      if (frames == nullptr || !frames->is_array()) continue;
      for (json::Value& frame : frames->items) {
        if (!frame.is_object()) continue;
        json::Value* instruction = member(frame, "instruction_addr");
        if (instruction == nullptr) continue;
        auto address = read_address(*instruction);
        if (!address) continue;
        for (const ImageRange& range : ranges) {
          if (*address >= range.start && *address < range.end) {
            set_member(frame, "image_addr", range.image_addr);
            break;
          }
        }
      }
    }
  }
}

std::optional<std::string> envelope_file_content(const client::Envelope& envelope) {
  if (!envelope.event) return client::serialize_items(envelope.event_id, envelope.items);
  const client::Event& event = *envelope.event;
  if (event.debug_meta) {
    auto value = json::parse(json::to_compact_string(event));
    if (!value) return std::nullopt;
    rewrite_debug_images(*value);
    return client::serialize_items(envelope.event_id, {{"event", json::to_string(*value)}});
  }
  // The event is written once, into the file's own buffer, behind room for
  // the two header lines: a bug report carries a screenshot of up to
  // 700,000 bytes, and every copy of it would count.
  std::string header = "{\"event_id\":";
  json::append_string(header, envelope.event_id);
  header.append("}\n{\"length\":");
  const std::size_t room = header.size() + 40;
  std::string content;
  content.reserve(room + estimated_event_size(event) + 1);
  content.assign(room, ' ');
  json::write(content, event);
  const std::size_t length = content.size() - room;
  header.append(std::to_string(length)).append(",\"type\":\"event\"}\n");
  content.replace(0, room, header);  // shorter: moved in place
  content.push_back('\n');
  return content;
}

bool store_report_envelope(ReportStore& store, const client::Envelope& envelope) {
  try {
    // The store is the one door to the disk: without consent nothing but a
    // bug report passes it, whichever road the envelope took (performance
    // spans never meet the event filter).
    if (!report_consent() && !(envelope.event && is_bug_report(*envelope.event))) return false;
    std::optional<std::string> content = envelope_file_content(envelope);
    if (!content) return false;
    std::error_code ec;
    fs::create_directories(store.folder(), ec);
    if (ec) return false;
    const std::string name = stored_name(envelope.timing_only());
    const std::string path = (store.folder() / name).string();
    const std::string temporary = path + ".tmp";
    if (!write_file(temporary, *content)) return false;
    if (::rename(temporary.c_str(), path.c_str()) != 0) return false;
    const std::string prefix = store.folder().string() + "/";
    for (const std::string& old : store.add_stored(name)) ::unlink((prefix + old).c_str());  // gone already is fine
    store.wake().notify();
    return true;
  } catch (...) {
    return false;  // reporting never fails its caller
  }
}

bool ReportStore::send_envelope(const client::Envelope& envelope) { return store_report_envelope(*this, envelope); }

std::vector<std::string> ReportStore::add_stored(const std::string& name) {
  std::lock_guard lock(index_mutex_);
  if (!index_) {
    index_ = list_stored_names(folder_);  // holds the new file already
  } else {
    auto at = std::lower_bound(index_->begin(), index_->end(), name);
    if (at == index_->end() || *at != name) index_->insert(at, name);
  }
  std::vector<std::string> over = names_over_limit(*index_);
  for (const std::string& old : over) index_->erase(std::lower_bound(index_->begin(), index_->end(), old));
  return over;
}

std::vector<std::string> ReportStore::relist() {
  std::lock_guard lock(index_mutex_);
  index_ = list_stored_names(folder_);
  return *index_;
}

void ReportStore::forget(const std::string& name) {
  std::lock_guard lock(index_mutex_);
  if (!index_) return;
  auto at = std::lower_bound(index_->begin(), index_->end(), name);
  if (at != index_->end() && *at == name) index_->erase(at);
}

bool holds_bug_report(std::string_view content) {
  std::size_t first = content.find('\n');
  if (first == std::string_view::npos) return false;
  std::size_t second = content.find('\n', first + 1);
  if (second == std::string_view::npos) return false;
  std::string_view event = content.substr(second + 1);
  if (std::size_t end = event.find('\n'); end != std::string_view::npos) event = event.substr(0, end);
  auto value = json::parse(event, {json::Input::Bytes});
  if (!value || !value->is_object()) return false;
  const json::Value* tags = value->find("tags");
  const json::Value* kind = tags != nullptr && tags->is_object() ? tags->find("kind") : nullptr;
  return kind != nullptr && kind->is_string() && kind->string() == "bug-report";
}

std::size_t drop_unconsented_envelopes(ReportStore& store) {
  std::size_t dropped = 0;
  for (const std::string& name : store.relist()) {
    if (report_consent()) break;
    const fs::path path = store.folder() / name;
    // Listed as a regular file; a link put in its place since is not read.
    std::optional<std::string> content = read_whole_file(path, LinkPolicy::Refuse);
    if (!content || holds_bug_report(*content)) continue;
    if (::unlink(path.c_str()) != 0) continue;
    store.forget(name);
    ++dropped;
    diagnostics::log_debug_line("reports", name + ": deleted without consent");
  }
  return dropped;
}

std::vector<std::string> list_stored_names(const fs::path& folder) {
  std::vector<std::string> out;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return out;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name.size() <= kExtension.size() || name.substr(name.size() - kExtension.size()) != kExtension) continue;
    bool regular = entry->d_type == DT_REG;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      regular = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    }
    if (regular) out.emplace_back(name);
  }
  ::closedir(dir);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<fs::path> list_stored_envelopes(const fs::path& folder) {
  std::vector<std::string> names = list_stored_names(folder);
  std::vector<fs::path> out;
  out.reserve(names.size());
  for (const std::string& name : names) out.push_back(folder / name);
  return out;
}

std::pair<std::vector<fs::path>, std::vector<fs::path>> split_timing_envelopes(const std::vector<fs::path>& paths) {
  std::pair<std::vector<fs::path>, std::vector<fs::path>> out;
  for (const fs::path& path : paths) (is_timing_name(path.filename().native()) ? out.first : out.second).push_back(path);
  return out;
}

}  // namespace quorvane_lib::reports::store
