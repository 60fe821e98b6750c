/*
 * Makes time-ordered and random UUIDs and turns clock readings into milliseconds and RFC 3339
 * text. One mutex-guarded generator holds the last millisecond, a counter and a random stream;
 * new_id steps it under the lock, so ids sort in the order in which callers took the mutex.
 * new_random_uuid asks the kernel first and uses that stream just as a fallback. Both pack two
 * 64-bit words that go through one formatter.
 */
#include "core/ids.h"

#include <sys/random.h>
#include <time.h>

#include <ctime>

#include <cerrno>
#include <algorithm>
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
  // Built on first use; C++ makes the initialisation of a local static thread-safe, so the mutex
  // inside is ready for the first caller.
  static IdGenerator g;
  return g;
}

constexpr std::uint64_t kCounterBits = 42;
constexpr std::uint64_t kCounterMax = (std::uint64_t{1} << kCounterBits) - 1;

// 8-4-4-4-12 lower-case hex digits of the 128 bits hi:lo.
std::string format_uuid(std::uint64_t hi, std::uint64_t lo) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  // from_bit is one past the group's top bit: put(hi, 32, 4) shifts by 28, 24, 20 and 16, giving
  // bits 31 down to 16.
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

}  // namespace

std::int64_t millis_from_timespec(std::int64_t seconds, std::int64_t nanos) {
  if (seconds < 0) return 0;
  return seconds * 1000 + nanos / 1000000;
}

std::string format_utc_millis(std::int64_t unix_millis) {
  std::int64_t seconds = unix_millis / 1000;
  std::int64_t millis = unix_millis % 1000;
  // Division rounds toward zero, so instants before 1970 borrow a second: -1 gives second -1 and
  // 999 ms, printed as 1969-12-31T23:59:59.999Z.
  if (millis < 0) {
    millis += 1000;
    seconds -= 1;
  }
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char text[24];
  auto put = [&](int at, int width, long value) {
    for (int i = width - 1; i >= 0; --i, value /= 10) text[at + i] = static_cast<char>('0' + value % 10);
  };
  put(0, 4, tm.tm_year + 1900L);
  text[4] = '-';
  put(5, 2, tm.tm_mon + 1);
  text[7] = '-';
  put(8, 2, tm.tm_mday);
  text[10] = 'T';
  put(11, 2, tm.tm_hour);
  text[13] = ':';
  put(14, 2, tm.tm_min);
  text[16] = ':';
  put(17, 2, tm.tm_sec);
  text[19] = '.';
  put(20, 3, static_cast<long>(millis));
  text[23] = 'Z';
  return std::string(text, sizeof text);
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

bool is_new_id(std::string_view id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  // Character 14 is the version digit; character 19 holds the variant bits 10 plus two free bits,
  // hence 8 to b.
  return id[14] == '7' && (id[19] == '8' || id[19] == '9' || id[19] == 'a' || id[19] == 'b');
}

std::string new_id() {
  std::uint64_t ms, counter, tail;
  {
    IdGenerator& g = generator();
    std::lock_guard lock(g.mutex);
    std::uint64_t now = static_cast<std::uint64_t>(now_millis());
    if (now > g.last_ms) {
      g.last_ms = now;
      // The seed's top bit is clear, which leaves at least 2^41 steps before the counter is spent.
      g.counter = g.rng() & (kCounterMax >> 1);
    } else if (g.counter < kCounterMax) {
      ++g.counter;  // same (or earlier) millisecond: keep the order
    } else {
      // last_ms may now run ahead of the clock; later calls keep stepping the counter until the
      // clock has passed it.
      ++g.last_ms;  // counter spent: borrow the next millisecond
      g.counter = g.rng() & (kCounterMax >> 1);
    }
    ms = g.last_ms & 0xFFFFFFFFFFFFull;
    counter = g.counter;
    tail = g.rng();
  }
  // The counter's top 12 bits go below the version and its low 30 below the variant, so comparing
  // the text compares time, then counter.
  std::uint64_t hi = (ms << 16) | (0x7ull << 12) | (counter >> 30);         // time, version, rand_a
  std::uint64_t lo = (0x2ull << 62) | ((counter & 0x3FFFFFFFull) << 32) | (tail & 0xFFFFFFFFull);
  return format_uuid(hi, lo);
}

std::string new_random_uuid() {
  std::uint64_t words[2] = {0, 0};
  auto* bytes = reinterpret_cast<unsigned char*>(words);
  std::size_t got = 0;
  while (got < sizeof words) {
    // May return fewer bytes than asked or be interrupted by a signal, so the loop asks for the
    // rest.
    ssize_t n = ::getrandom(bytes + got, sizeof words - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
    else if (n < 0 && errno != EINTR) break;
  }
  if (got < sizeof words) {
    // No kernel randomness (a very old kernel): the generator's stream.
    IdGenerator& g = generator();
    std::lock_guard lock(g.mutex);
    words[0] = g.rng();
    words[1] = g.rng();
  }
  std::uint64_t hi = (words[0] & ~0xF000ull) | 0x4000ull;               // version 4
  std::uint64_t lo = (words[1] & 0x3FFFFFFFFFFFFFFFull) | (0x2ull << 62);  // variant 10
  return format_uuid(hi, lo);
}

}  // namespace quorvane_lib
