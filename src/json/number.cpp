/*
 * Writes numbers as text. A float first tries the library's own fixed notation; where that does
 * not serve, its shortest digits are taken apart and laid out again, plain or with an exponent
 * depending on size. Finite floats keep a ".0" or an exponent, which tells them apart from the
 * integers, written as bare digits. The append functions add to the end of the caller's string.
 */
#include "json/number.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace quorvane_lib::json {

namespace {

// Shortest round-trip digits and the decimal exponent of the first digit:
// value = 0.d1d2d3... * 10^(point), i.e. `point` digits before the dot.
struct Digits {
  char buf[32];
  int len = 0;
  int point = 0;
  bool negative = false;
};

// Needs a finite value, since the parsing relies on an exponent being there; callers sort out NaN
// and infinity first. 1500 prints as "1.5e+03" and yields digits "15" with point 4.
template <class F>
Digits shortest(F x) {
  Digits d;
  char tmp[64];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, x, std::chars_format::scientific);
  const char* p = tmp;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  // d[.ddd]e±XX
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p != '.') d.buf[d.len++] = *p;
  }
  int exp = 0;
  // std::from_chars accepts a minus sign but not a plus, so the plus is stepped over.
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, exp);
  while (d.len > 1 && d.buf[d.len - 1] == '0') --d.len;
  d.point = exp + 1;
  return d;
}

// With digits "15", point -2 gives 0.0015, point 1 gives 1.5 and point 4 gives 1500.0.
void append_plain(std::string& out, const Digits& d) {
  if (d.negative) out.push_back('-');
  if (d.point <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-d.point), '0');
    out.append(d.buf, static_cast<std::size_t>(d.len));
  } else if (d.point >= d.len) {
    out.append(d.buf, static_cast<std::size_t>(d.len));
    out.append(static_cast<std::size_t>(d.point - d.len), '0');
    out.append(".0");
  } else {
    out.append(d.buf, static_cast<std::size_t>(d.point));
    out.push_back('.');
    out.append(d.buf + d.point, static_cast<std::size_t>(d.len - d.point));
  }
}

// Below 2^(mantissa bits) every integer part is exact, so the fixed text
// that std::to_chars picks holds the same shortest digits as the scientific
// one: taken as it is, it saves the reformatting of the common case.
template <class F>
bool append_plain_fast(std::string& out, F x) {
  constexpr F exact_limit = static_cast<F>(std::uint64_t{1} << std::numeric_limits<F>::digits);
  F magnitude = std::fabs(x);
  if (!(magnitude >= static_cast<F>(1e-5) && magnitude < exact_limit)) return false;
  char buf[48];
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  bool fraction = false;
  for (const char* p = buf; p < r.ptr; ++p) {
    // The library picks the shorter form, so 100000 comes as "1e+05". Nothing has been appended
    // yet, and the caller can still lay the digits out itself.
    if (*p == 'e') return false;
    if (*p == '.') fraction = true;
  }
  out.append(buf, r.ptr);
  if (!fraction) out.append(".0");
  return true;
}

template <class F>
void append_float(std::string& out, F x) {
  // JSON has no spelling for NaN or infinity.
  if (!std::isfinite(x)) {
    out.append("null");
    return;
  }
  if (x == 0) {
    out.append(std::signbit(x) ? "-0.0" : "0.0");
    return;
  }
  if (append_plain_fast(out, x)) return;
  Digits d = shortest(x);
  // Plain notation runs from 0.00001 (point -4) to below 1e16: 1e15 has point 16 and is written
  // out with its zeros, while 1e16 has point 17 and becomes "1e16".
  if (d.point > -5 && d.point <= 16) {
    append_plain(out, d);
    return;
  }
  if (d.negative) out.push_back('-');
  out.push_back(d.buf[0]);
  if (d.len > 1) {
    out.push_back('.');
    out.append(d.buf + 1, static_cast<std::size_t>(d.len - 1));
  }
  out.push_back('e');
  char e[16];
  // The exponent counts from the first digit, one less than `point`, and has no plus or leading
  // zero: 0.00000015 becomes "1.5e-7".
  auto r = std::to_chars(e, e + sizeof e, d.point - 1);
  out.append(e, r.ptr);
}

}  // namespace

void append_f64(std::string& out, double x) { append_float(out, x); }
void append_f32(std::string& out, float x) { append_float(out, x); }

void append_i64(std::string& out, std::int64_t x) {
  char b[24];
  auto r = std::to_chars(b, b + sizeof b, x);
  out.append(b, r.ptr);
}

void append_u64(std::string& out, std::uint64_t x) {
  char b[24];
  auto r = std::to_chars(b, b + sizeof b, x);
  out.append(b, r.ptr);
}

// Never uses an exponent, so 1e21 is written as 1 with 21 zeros and ".0". Unlike the append
// functions it names NaN and infinity, so the result is not always a JSON number.
std::string plain_number_text(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  std::string out;
  if (x == 0) return std::signbit(x) ? "-0.0" : "0.0";
  append_plain(out, shortest(x));
  return out;
}

}  // namespace quorvane_lib::json
