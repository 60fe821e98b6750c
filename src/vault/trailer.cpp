/*
 * Stores a page as Markdown followed by an HTML comment that holds its record as base64 JSON, and
 * reads such text back. render_markdown_page fills the record and write_page_appendix appends it;
 * parse_page_file finds it again and compares the stored body fingerprint with the text above the
 * comment. A match restores the exact blocks. A mismatch means the text has changed, so the blocks
 * are parsed from the Markdown instead.
 */
#include "vault/trailer.h"

#include <cstdio>

#include "core/i18n.h"
#include "json/json.h"
#include "vault/markdown_parser.h"
#include "vault/package.h"
#include "vault/records_json.h"
#include "vault/unicode.h"

namespace quorvane_lib::vault {

inline auto json_mapping(json::tag<BodyFingerprint>) {
  return json::record<BodyFingerprint>("BodyFingerprint", json::field("length", &BodyFingerprint::length),
                                       json::field("hash", &BodyFingerprint::hash));
}

inline auto json_mapping(json::tag<Appendix>) {
  return json::record<Appendix>(
      "Appendix", json::field("format", &Appendix::format), json::field("version", &Appendix::version),
      json::field("pageId", &Appendix::pageId), json::field("title", &Appendix::title),
      json::field("pageType", &Appendix::pageType), json::field("paperStyle", &Appendix::paperStyle),
      json::field("body", &Appendix::body), json::field("blocks", &Appendix::blocks),
      json::field("ink", &Appendix::ink, json::defaulted));
}

namespace {

CommandError damaged(std::string_view detail) {
  return CommandError::invalid(translate("error.page_data_damaged", {{"detail", detail}}));
}

// Makes the fingerprint blind to line-ending style and trailing white space: "a\r\nb\n\n" becomes
// "a\nb". A lone carriage return inside the text is kept.
std::string normalised_body(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue;
    out.push_back(body[i]);
  }
  out.resize(trim_end(out).size());
  return out;
}

ParsedMarkdownPage as_markdown(std::string_view page_id, std::string_view text) {
  return {std::nullopt, parse_page_markdown(page_id, text), false};
}

}  // namespace

// 64-bit FNV-1a over the normalised bytes, with their normalised length: "a\r\n" has length 1.
// Page files store the result, so changing the normalising or the hash makes existing trailers
// stop matching.
BodyFingerprint body_fingerprint(std::string_view body) {
  std::string n = normalised_body(body);
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : n) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return {n.size(), hex};
}

// The text must be empty or end in a newline, because parse_page_file accepts the marker only at
// the start of a line. Base64 has no '>', so the data cannot close the comment early.
Result<std::string> write_page_appendix(std::string text, const Appendix& appendix) {
  std::string json_text = json::to_compact_string(appendix);
  std::string b64 = json::base64_encode(std::string_view(json_text));
  text.reserve(text.size() + b64.size() + b64.size() / 76 + 32);
  text += appendix_marker;
  text += "\n";
  // 200 characters give lines of 76, 76 and 48.
  for (std::size_t i = 0; i < b64.size(); i += 76) {
    text.append(b64, i, 76);
    text += "\n";
  }
  text += "-->\n";
  return text;
}

Result<std::string> render_markdown_page(std::string_view page_id, const PageHeader& header,
                                         const std::vector<ContentBlock>& blocks, std::string_view body) {
  Appendix a;
  a.format = std::string(page_file_format);
  a.version = 1;
  a.pageId = std::string(page_id);
  a.title = header.title;
  a.pageType = header.pageType;
  a.paperStyle = header.paperStyle;
  a.body = body_fingerprint(body);
  a.blocks = blocks_to_file_records(blocks);
  std::string text(body);
  // Puts the marker on its own line without changing the fingerprint, which ignores trailing white
  // space.
  if (!body.empty()) text += "\n";
  return write_page_appendix(std::move(text), a);
}

Result<ParsedMarkdownPage> parse_page_file(std::string_view page_id, std::string_view text) {
  // The last marker is taken, so the same words earlier in the body stay body. A trailer of the
  // wrong shape makes the whole text plain Markdown; once the shape fits, bad contents are an
  // error.
  std::size_t marker = text.rfind(appendix_marker);
  if (marker == std::string_view::npos) return as_markdown(page_id, text);
  if (marker > 0 && text[marker - 1] != '\n') return as_markdown(page_id, text);
  std::size_t after = marker + appendix_marker.size();
  std::size_t data;
  if (text.substr(after, 2) == "\r\n") data = after + 2;
  else if (text.substr(after, 1) == "\n") data = after + 1;
  else return as_markdown(page_id, text);
  std::size_t close = text.find("-->", data);
  if (close == std::string_view::npos) return as_markdown(page_id, text);
  if (close > data && text[close - 1] != '\n') return as_markdown(page_id, text);
  if (!is_blank(text.substr(close + 3))) return as_markdown(page_id, text);

  std::string b64;
  b64.reserve(close - data);
  for (char c : text.substr(data, close - data))
    if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') b64.push_back(c);
  auto decoded = json::base64_decode(b64);
  if (!decoded) return damaged(decoded.error());
  std::string_view json_bytes(reinterpret_cast<const char*>(decoded->data()), decoded->size());
  auto appendix = read_stored_bytes<Appendix>(json_bytes);
  if (!appendix) return damaged(appendix.error().text());
  if (appendix->format != page_file_format) return damaged("unknown format " + quoted_format_name(appendix->format));
  if (appendix->version >= 2)
    return CommandError::invalid(translate("error.page_newer", {{"format", std::to_string(appendix->version)}}));
  for (const auto& layer : appendix->ink)
    if (auto v = validate_page_ink(layer); !v) return damaged(v.error().text);
  // Every layer has been validated, but just the first one without a PDF page index is kept.
  std::optional<PageInk> ink;
  for (auto& layer : appendix->ink)
    if (!layer.pdfPageIndex) {
      ink = std::move(layer);
      break;
    }
  std::string_view body = text.substr(0, marker);
  if (body_fingerprint(body) == appendix->body) {
    auto blocks = file_records_to_blocks(appendix->pageId, std::move(appendix->blocks));
    // The stored page id can differ from page_id, as in a copied file, so the ids are reassigned
    // from one to the other.
    auto adopted = reassign_block_ids(appendix->pageId, page_id, std::move(blocks), std::move(ink));
    if (adopted.blocks.empty()) adopted.blocks.push_back(new_paragraph_block(page_id));
    return ParsedMarkdownPage{std::move(adopted.ink), std::move(adopted.blocks), true};
  }
  // The stored blocks no longer describe this body and are dropped, while the ink is still
  // returned.
  return ParsedMarkdownPage{std::move(ink), parse_page_markdown(page_id, body), false};
}

}  // namespace quorvane_lib::vault
