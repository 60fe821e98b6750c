#include "platform/url/url.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "json/parse.h"

namespace url = quorvane_lib::platform::url;

TEST(Url, PartsOfAnAddress) {
  auto read = url::parse("https://ann:s3cret@Feeds.Example:8443/a/../cal.ics?token=T0K#now");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->scheme, "https");
  EXPECT_EQ(read->username, "ann");
  EXPECT_EQ(read->password, "s3cret");
  EXPECT_EQ(read->host, "feeds.example");
  EXPECT_EQ(read->port, std::optional<std::uint16_t>(8443));
  EXPECT_EQ(read->path, "/cal.ics");
  EXPECT_EQ(read->query, std::optional<std::string>("token=T0K"));
  EXPECT_EQ(read->fragment, std::optional<std::string>("now"));

  auto plain = url::parse("http://127.0.0.1:80");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->port, std::nullopt);
  EXPECT_EQ(plain->path, "/");
  EXPECT_EQ(plain->query, std::nullopt);
  EXPECT_EQ(url::serialize(*plain), "http://127.0.0.1/");
}

TEST(Url, ReasonsNeverQuoteTheAddress) {
  struct Row {
    std::string input;
    std::string reason;
  };
  const Row rows[] = {
      {"http://feeds.example:65536/cal", "invalid port number"},
      {"http://feeds.example:8O/cal", "invalid port number"},
      {"http://[::1/cal", "invalid IPv6 address"},
      {"http://10.0.0.256/cal", "invalid IPv4 address"},
      {"http://feeds.1/cal", "invalid IPv4 address"},
      {"http://ann:pw@/cal", "the address has no host"},
      {"http://", "the address has no host"},
      {"http://feeds<example/cal", "the host holds a character that is not allowed"},
      {"http://feeds%00example/cal", "the host holds a character that is not allowed"},
      {"http://xn--a.example/cal", "invalid international domain name"},
      {"http://f\xC3\xA9" "eds%ff.example/cal", "invalid international domain name"},
      {"webcal://feeds.example/cal", "only http and https addresses are supported"},
      {"feeds.example/cal", "the address has no scheme"},
      {"http://feeds.example/\xFF", "the address is not valid UTF-8"},
  };
  for (const Row& row : rows) {
    auto read = url::parse(row.input);
    ASSERT_FALSE(read) << row.input;
    const std::string& reason = read.error().message;
    EXPECT_EQ(reason.substr(0, row.reason.size()), row.reason) << row.input;
    EXPECT_EQ(reason.find("feeds"), std::string::npos) << reason;
    EXPECT_EQ(reason.find("pw"), std::string::npos) << reason;
  }
}

// Reading an address as written gives it back unchanged.
TEST(Url, WrittenAddressesReadBackTheSame) {
  std::ifstream cases(std::string(QV_SOURCE_DIR) + "/tests/platform/url/cases.jsonl");
  ASSERT_TRUE(cases);
  std::string line;
  int read_back = 0;
  while (std::getline(cases, line)) {
    auto input = quorvane_lib::json::parse(line);
    ASSERT_TRUE(input && input->is_string()) << line;
    auto first = url::parse(input->string());
    if (!first) continue;
    const std::string written = url::serialize(*first);
    auto again = url::parse(written);
    ASSERT_TRUE(again) << written << ": " << again.error().message;
    EXPECT_EQ(url::serialize(*again), written);
    ++read_back;
  }
  EXPECT_GT(read_back, 50);
}
