// Base64 of RFC 4648, standard alphabet, "=" fill, decoded strictly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quorvane_lib::json {

std::string base64_encode(std::string_view bytes);
std::string base64_encode(const std::vector<std::uint8_t>& bytes);
// The same symbols appended to `out`, which saves a copy of a long text.
void append_base64(std::string& out, std::string_view bytes);

// Refuses anything but the canonical text: symbols of the standard alphabet
// only (no blanks, no URL-safe symbols), the fill that completes the last
// group of four, zero spare bits. The error is the decoder's own text.
Result<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text);

}  // namespace quorvane_lib::json
