/*
 * Tests the table of built-in web assets and the small decisions the web view makes about
 * addresses, channels and JSON. The asset tests load each listed file and recompute its script
 * hashes from the bytes, so a file changed without its stored hash fails here. The web shell tests
 * call plain functions with literal arguments and need no window.
 */
#include "platform/shell/assets.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "platform/shell/web_shell.h"

using namespace quorvane_lib::platform::shell;

namespace {

// Builds a script source in the form a Content-Security-Policy expects, the base64 of the raw
// 32-byte digest inside 'sha256-...' with the single quotes included. The quotes are part of the
// compared text, so stored hashes must carry them too.
std::string sha256_source(const std::string& text) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(text.data()), text.size());
  guint8 digest[32];
  gsize len = sizeof digest;
  // len goes in as the capacity of the buffer and comes back as the number of bytes written. GLib
  // closes the checksum here, so no further update may follow.
  g_checksum_get_digest(sum, digest, &len);
  g_checksum_free(sum);
  gchar* b64 = g_base64_encode(digest, len);
  std::string out = "'sha256-" + std::string(b64) + "'";
  g_free(b64);
  return out;
}

bool ends_with(std::string_view s, std::string_view tail) {
  // The size test comes first because the subtraction is unsigned: with a tail of 4 and a text of
  // 3 it would wrap to a huge offset and substr would throw.
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

TEST(AssetTable, ServesEveryOwnKey) {
  const char* own[] = {"/index.html", "/404.html", "/_not-found.html", "/theme-bootstrap.js", "/sidebar-bootstrap.js",
                       "/audio-capture-worklet.js", "/update.html", "/update.js", "/pdf.worker.min.mjs",
                       "/fonts/Inter-Regular.ttf", "/fonts/Inter-Italic.ttf", "/fonts/Inter-Medium.ttf",
                       "/fonts/Inter-SemiBold.ttf", "/fonts/Inter-Bold.ttf", "/fonts/Inter-BoldItalic.ttf",
                       "/fonts/Inter-ExtraBold.ttf", "/fonts/JetBrainsMono-Regular.ttf",
                       "/fonts/JetBrainsMono-Italic.ttf", "/fonts/JetBrainsMono-Bold.ttf", "/fonts/Inter-LICENSE.txt",
                       "/fonts/JetBrainsMono-LICENSE.txt", "/pdf-standard-fonts/FoxitDingbats.pfb",
                       "/pdf-standard-fonts/FoxitFixed.pfb", "/pdf-standard-fonts/FoxitFixedBold.pfb",
                       "/pdf-standard-fonts/FoxitFixedBoldItalic.pfb", "/pdf-standard-fonts/FoxitFixedItalic.pfb",
                       "/pdf-standard-fonts/FoxitSerif.pfb", "/pdf-standard-fonts/FoxitSerifBold.pfb",
                       "/pdf-standard-fonts/FoxitSerifBoldItalic.pfb", "/pdf-standard-fonts/FoxitSerifItalic.pfb",
                       "/pdf-standard-fonts/FoxitSymbol.pfb", "/pdf-standard-fonts/LiberationSans-Regular.ttf",
                       "/pdf-standard-fonts/LiberationSans-Italic.ttf", "/pdf-standard-fonts/LiberationSans-Bold.ttf",
                       "/pdf-standard-fonts/LiberationSans-BoldItalic.ttf", "/pdf-standard-fonts/LICENSE_FOXIT",
                       "/pdf-standard-fonts/LICENSE_LIBERATION"};
  for (const char* key : own) {
    auto bytes = load_asset(key);
    // Has to be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(bytes.has_value()) << key;
    EXPECT_FALSE(bytes->empty()) << key;
  }
  auto start = load_asset("/index.html");
  EXPECT_NE(start->find("Opening Quorvane\xE2\x80\xA6"), std::string::npos);
  EXPECT_NE(start->find("./sidebar-bootstrap.js"), std::string::npos);
  EXPECT_NE(load_asset("/404.html")->find("This page could not be found."), std::string::npos);
  // The length 4 is passed explicitly because the literal starts with a NUL byte and would
  // otherwise become an empty string. 00 01 00 00 is the version tag that opens a TrueType font.
  EXPECT_EQ(load_asset("/fonts/Inter-Regular.ttf")->substr(0, 4), std::string("\0\1\0\0", 4));
}

TEST(AssetTable, ScriptHashesMatchTheServedBytes) {
  auto global = global_script_hashes();
  std::set<std::string_view> global_set(global.begin(), global.end());
  std::size_t scripts = 0;
  for (const auto& info : list_assets()) {
    auto bytes = load_asset(info.key);
    ASSERT_TRUE(bytes.has_value()) << info.key;
    EXPECT_EQ(bytes->size(), info.size);
    if (ends_with(info.key, ".js") || ends_with(info.key, ".mjs")) {
      ++scripts;
      // Hashes the bytes as served, so even a changed line end in a script shows up as a missing
      // hash.
      EXPECT_TRUE(global_set.count(sha256_source(*bytes))) << info.key;
    }
    if (ends_with(info.key, ".html")) {
      std::vector<std::string> inline_hashes;
      // Steps through the page one script element at a time: end is the '>' of the opening tag,
      // close the start of the closing tag, and the body lies between them. The search resumes at
      // close, so a "<script" inside a body is not taken for another element.
      for (std::size_t pos = 0; (pos = bytes->find("<script", pos)) != std::string::npos;) {
        std::size_t end = bytes->find('>', pos);
        std::size_t close = bytes->find("</script>", end);
        std::string tag = bytes->substr(pos, end - pos);
        std::string body = bytes->substr(end + 1, close - end - 1);
        // Only inline code needs a hash of its own on the page. An element with a src attribute is
        // covered by the global list, and an empty body has nothing to run.
        if (tag.find(" src=") == std::string::npos && !body.empty()) inline_hashes.push_back(sha256_source(body));
        pos = close;
      }
      std::vector<std::string> carried(info.page_script_hashes.begin(), info.page_script_hashes.end());
      // Vectors are compared, so the page must carry its hashes in document order, with repeats
      // kept.
      EXPECT_EQ(carried, inline_hashes) << info.key;
    }
  }
  // Catches a hash that stays in the global list after its script has gone, which the lookups in
  // the loop would not notice.
  EXPECT_EQ(scripts, global.size());
  EXPECT_TRUE(find_asset("/update.html")->page_script_hashes.empty());
  EXPECT_FALSE(find_asset("/index.html")->page_script_hashes.empty());
}

TEST(AssetTable, EqualFilesShareOneBlock) {
  auto a = find_asset("/404.html");
  auto b = find_asset("/_not-found.html");
  ASSERT_TRUE(a && b);
  // Compares the block and not the content: two keys with the same bytes must point at one stored
  // copy.
  EXPECT_EQ(a->block, b->block);
  EXPECT_NE(find_asset("/index.html")->block, a->block);
}

TEST(AssetTable, ResolvesRequestPaths) {
  EXPECT_EQ(resolve_asset_key("/"), "/index.html");
  EXPECT_EQ(resolve_asset_key("/index.html"), "/index.html");
  EXPECT_EQ(resolve_asset_key("/404"), "/404.html");
  EXPECT_EQ(resolve_asset_key("/nothing"), std::nullopt);
  // Dot segments are not resolved: the path is refused although normalizing it would give
  // /index.html.
  EXPECT_EQ(resolve_asset_key("/../index.html"), std::nullopt);
  EXPECT_EQ(resolve_asset_key(""), std::nullopt);
  EXPECT_EQ(load_asset("/nothing"), std::nullopt);
}

TEST(WebShell, OriginAndCaptureDecisions) {
  EXPECT_TRUE(is_app_uri("quorvane://localhost/index.html?window=page#/w/a"));
  EXPECT_TRUE(is_app_uri("quorvane://localhost"));
  EXPECT_FALSE(is_app_uri("quorvane://localhost.evil/"));
  EXPECT_FALSE(is_app_uri("http://localhost/"));
  // The app's own address is not enough: only the first flag set with the second clear is granted,
  // while both set, or the second alone, is refused.
  EXPECT_TRUE(grants_capture("quorvane://localhost/index.html", true, false));
  EXPECT_FALSE(grants_capture("quorvane://localhost/index.html", true, true));
  EXPECT_FALSE(grants_capture("quorvane://localhost/index.html", false, true));
  EXPECT_FALSE(grants_capture("https://example.org/", true, false));
  EXPECT_FALSE(grants_capture("", true, false));
}

TEST(WebShell, ChannelArguments) {
  EXPECT_EQ(parse_channel_argument("__CHANNEL__:7"), 7u);
  EXPECT_EQ(parse_channel_argument("__CHANNEL__:"), std::nullopt);
  EXPECT_EQ(parse_channel_argument("__CHANNEL__:7a"), std::nullopt);
  EXPECT_EQ(parse_channel_argument("__CHANNEL__:-1"), std::nullopt);
  // Twenty nines exceed the largest 64-bit value, about 1.8e19, so the number is refused instead
  // of wrapping to some other channel.
  EXPECT_EQ(parse_channel_argument("__CHANNEL__:99999999999999999999"), std::nullopt);
  EXPECT_EQ(parse_channel_argument("7"), std::nullopt);
}

TEST(WebShell, JsonNestingLimit) {
  // The limit is inclusive: 128 open brackets fail against 127, while 127 opened and closed pass.
  std::string deep(128, '[');
  EXPECT_FALSE(json_nesting_within(deep, 127));
  EXPECT_TRUE(json_nesting_within(std::string(127, '[') + std::string(127, ']'), 127));
  // Brackets inside a string do not count, and the escaped quote does not end the string, so the
  // depth here is 1 from the outer brace.
  EXPECT_TRUE(json_nesting_within("{\"a\":\"[[[[[[\\\"[[[\"}", 2));
  // Depth falls again at each closing bracket: four arrays are opened here, but no more than two
  // are open at once.
  EXPECT_TRUE(json_nesting_within("[[1],[2],[3]]", 2));
  EXPECT_FALSE(json_nesting_within("[[[1]]]", 2));
}
