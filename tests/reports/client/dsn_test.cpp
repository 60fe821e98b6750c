#include "reports/client/dsn.h"

#include <gtest/gtest.h>

using namespace quorvane_lib::reports::client;

TEST(ParseDsn, GivesTheEndpointTheAuthAndTheViewer) {
  auto dsn = parse_dsn("http://0123456789abcdef0123456789abcdef@127.0.0.1:8123/42");
  ASSERT_TRUE(dsn) << dsn.error();
  EXPECT_EQ(envelope_endpoint(*dsn), "http://127.0.0.1:8123/api/42/envelope/");
  EXPECT_EQ(auth_header(*dsn, "quorvane/0.2.0-preview.29"),
            "Sentry sentry_key=0123456789abcdef0123456789abcdef, sentry_version=7, "
            "sentry_client=quorvane/0.2.0-preview.29");
  EXPECT_EQ(screenshot_viewer(*dsn), "https://127.0.0.1:8123/report-screenshot/");

  auto prefixed = parse_dsn("https://ABCDEF0123456789abcdef0123456789@reports.example/sub/path/7");
  ASSERT_TRUE(prefixed) << prefixed.error();
  EXPECT_EQ(envelope_endpoint(*prefixed), "https://reports.example/sub/path/api/7/envelope/");
  auto v6 = parse_dsn("http://0123456789abcdef0123456789abcdef@[::1]:9/1");
  ASSERT_TRUE(v6) << v6.error();
  EXPECT_EQ(envelope_endpoint(*v6), "http://[::1]:9/api/1/envelope/");
}

TEST(ParseDsn, RefusesWhatIsNotAServiceAddress) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "the DSN is not an http or https address"},
      {"ftp://0123456789abcdef0123456789abcdef@h/1", "the DSN is not an http or https address"},
      {"https://h/1", "the DSN has no public key"},
      {"https://0123@h/1", "the DSN's public key is not 32 hexadecimal digits"},
      {"https://0123456789abcdef0123456789abcdeg@h/1", "the DSN's public key is not 32 hexadecimal digits"},
      {"https://0123456789abcdef0123456789abcdef:secret@h/1", "the DSN's public key is not 32 hexadecimal digits"},
      {"https://0123456789abcdef0123456789abcdef@/1", "the DSN has no host"},
      {"https://0123456789abcdef0123456789abcdef@h:0/1", "the DSN's port is not a number from 1 to 65535"},
      {"https://0123456789abcdef0123456789abcdef@h:70000/1", "the DSN's port is not a number from 1 to 65535"},
      {"https://0123456789abcdef0123456789abcdef@h:/1", "the DSN's port is not a number from 1 to 65535"},
      {"https://0123456789abcdef0123456789abcdef@h", "the DSN has no project"},
      {"https://0123456789abcdef0123456789abcdef@h/", "the DSN has no project number"},
      {"https://0123456789abcdef0123456789abcdef@h/x1", "the DSN has no project number"},
      {"https://0123456789abcdef0123456789abcdef@h/1?x=1", "the DSN has a query or a fragment"},
  };
  for (const auto& [text, error] : cases) {
    auto dsn = parse_dsn(text);
    ASSERT_FALSE(dsn) << text;
    EXPECT_EQ(dsn.error(), error) << text;
  }
}
