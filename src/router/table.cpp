#include "router/table.h"

#include <algorithm>
#include <cstring>

namespace quorvane_lib::router {

namespace {

constexpr std::size_t kMinName = 8;
constexpr std::size_t kMaxName = 28;
constexpr std::size_t kBuckets = 512;

// A cheap mix of the length and three bytes; the table is fixed, so every
// bucket holds very few names and a lookup costs one or two compares.
inline std::size_t bucket_of(std::string_view name) {
  std::size_t n = name.size();
  auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(name[i])); };
  return (n * 131 + byte(0) * 7 + byte(n / 2) * 31 + byte(n - 1) * 17 + byte(n - 2)) % kBuckets;
}

// Table positions by bucket, in compressed rows.
struct BucketIndex {
  std::array<std::uint8_t, kCommandCount> order{};
  std::array<std::uint16_t, kBuckets + 1> start{};
};

BucketIndex build_index(std::span<const CommandSpec, kCommandCount> table) {
  BucketIndex index;
  std::array<std::uint16_t, kBuckets + 1> count{};
  for (auto& spec : table) ++count[bucket_of(spec.name)];
  std::uint16_t at = 0;
  for (std::size_t b = 0; b <= kBuckets; ++b) {
    index.start[b] = at;
    if (b < kBuckets) at = static_cast<std::uint16_t>(at + count[b]);
  }
  std::array<std::uint16_t, kBuckets + 1> fill = index.start;
  for (std::size_t i = 0; i < table.size(); ++i)
    index.order[fill[bucket_of(table[i].name)]++] = static_cast<std::uint8_t>(i);
  return index;
}

const CommandSpec* g_table = nullptr;
BucketIndex g_index;

}  // namespace

void set_command_table(std::span<const CommandSpec, kCommandCount> table) {
  g_index = build_index(table);
  g_table = table.data();
}

const CommandSpec* find_command(std::string_view name) {
  std::size_t len = name.size();
  if (len < kMinName || len > kMaxName || !g_table) return nullptr;
  std::size_t b = bucket_of(name);
  for (std::size_t i = g_index.start[b]; i < g_index.start[b + 1]; ++i) {
    const CommandSpec& spec = g_table[g_index.order[i]];
    if (spec.name.size() == len && std::memcmp(spec.name.data(), name.data(), len) == 0) return &spec;
  }
  return nullptr;
}

}  // namespace quorvane_lib::router
