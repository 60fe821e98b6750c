// Number texts of the JSON layer.
#pragma once

#include <cstdint>
#include <string>

namespace quorvane_lib::json {

// The writer's form: shortest digits that read back to the same value;
// plain for 1e-5 <= |x| < 1e16 with ".0" on whole values, else exponent
// form without "+" or leading zeros (1e16, 1.5e-7). NaN and infinities are
// written as null.
void append_f64(std::string& out, double x);
// The same with the shortest digits of the single-precision value.
void append_f32(std::string& out, float x);
void append_i64(std::string& out, std::int64_t x);
void append_u64(std::string& out, std::uint64_t x);

// The form used inside error texts: always plain, ".0" on whole values
// ("1e20" shows as 100000000000000000000.0); "inf", "-inf", "NaN" otherwise.
std::string plain_number_text(double x);

}  // namespace quorvane_lib::json
