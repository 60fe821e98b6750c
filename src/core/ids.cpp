#include "core/ids.h"

#include <time.h>

#include <atomic>
#include <mutex>
#include <random>

namespace quorvane_lib {

namespace {

// RFC 9562 method 1: a 42-bit counter in rand_a and the top of rand_b, seeded
// at random (top bit clear) each new millisecond and stepped within one.
struct IdGenerator {
  std::mutex mutex;
  std::mt19937_64 rng{std::random_device{}()};
  std::uint64_t last_ms = 0;
  std::uint64_t counter = 0;
};

IdGenerator& generator() {
  static IdGenerator g;
  return g;
}

constexpr std::uint64_t kCounterBits = 42;
constexpr std::uint64_t kCounterMax = (std::uint64_t{1} << kCounterBits) - 1;

}  // namespace

std::int64_t millis_from_timespec(std::int64_t seconds, std::int64_t nanos) {
  if (seconds < 0) return 0;
  return seconds * 1000 + nanos / 1000000;
}

#ifdef QUORVANE_TEST_HOOKS
namespace {
std::atomic<bool> g_clock_fixed{false};
std::atomic<std::int64_t> g_fixed_millis{0};
}  // namespace

void set_harness_clock(std::optional<std::int64_t> millis) {
  g_fixed_millis.store(millis.value_or(0));
  g_clock_fixed.store(millis.has_value());
}
#endif

std::int64_t now_millis() {
#ifdef QUORVANE_TEST_HOOKS
  if (g_clock_fixed.load()) return g_fixed_millis.load();
#endif
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return millis_from_timespec(ts.tv_sec, ts.tv_nsec);
}

std::string new_id() {
  std::uint64_t ms, counter, tail;
  {
    IdGenerator& g = generator();
    std::lock_guard lock(g.mutex);
    std::uint64_t now = static_cast<std::uint64_t>(now_millis());
    if (now > g.last_ms) {
      g.last_ms = now;
      g.counter = g.rng() & (kCounterMax >> 1);
    } else if (g.counter < kCounterMax) {
      ++g.counter;  // same (or earlier) millisecond: keep the order
    } else {
      ++g.last_ms;  // counter spent: borrow the next millisecond
      g.counter = g.rng() & (kCounterMax >> 1);
    }
    ms = g.last_ms & 0xFFFFFFFFFFFFull;
    counter = g.counter;
    tail = g.rng();
  }
  std::uint64_t hi = (ms << 16) | (0x7ull << 12) | (counter >> 30);         // time, version, rand_a
  std::uint64_t lo = (0x2ull << 62) | ((counter & 0x3FFFFFFFull) << 32) | (tail & 0xFFFFFFFFull);
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  auto put = [&](std::uint64_t v, int from_bit, int nibbles) {
    for (int i = 0; i < nibbles; ++i) out.push_back(hex[(v >> (from_bit - 4 * (i + 1))) & 15]);
  };
  put(hi, 64, 8);
  out.push_back('-');
  put(hi, 32, 4);
  out.push_back('-');
  put(hi, 16, 4);
  out.push_back('-');
  put(lo, 64, 4);
  out.push_back('-');
  put(lo, 48, 12);
  return out;
}

}  // namespace quorvane_lib
