/*
 * Tests how the interface language is chosen, how messages are looked up with fallback and how
 * placeholders are filled. The language tests hand the environment in as a lookup function, so the
 * real variables of the process play no part. The last test goes through the process-wide current
 * language instead, so it sets that language before each group of expectations and leaves English
 * behind.
 */
#include "core/i18n.h"

#include <gtest/gtest.h>

#include <map>

using namespace quorvane_lib;

namespace {

// The closure owns the map, so the pointers it returns stay valid only while that closure lives.
// An unset variable gives null and one set to "" gives an empty string, so the cases can tell the
// two apart.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> const char* {
    auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
}

}  // namespace

struct LocaleCase {
  std::string setting;
  std::map<std::string, std::string> env;
  UiLanguage expected;
};

TEST(UiLanguage, DecidedFromTheSettingAndTheLocaleEnvironment) {
  using L = UiLanguage;
  // A setting that names a language wins over the environment. Otherwise LANGUAGE comes before the
  // LC_ variables and LANG comes last, with empty values passed over. "C" is a real answer, not a
  // gap: LC_ALL "C" with LANG "fr_FR" gives English. Only a language part of exactly "fr", in
  // either case, is French, so "fra_FR" is not.
  std::vector<LocaleCase> cases = {
      {"fr", {{"LANG", "en_US.UTF-8"}}, L::French},
      {"en", {{"LANG", "fr_FR.UTF-8"}}, L::English},
      {"system", {{"LC_ALL", ""}, {"LANG", "fr_FR.UTF-8"}}, L::French},
      {"system", {{"LANGUAGE", "en:fr"}, {"LANG", "fr_FR.UTF-8"}}, L::English},
      {"system", {{"LANGUAGE", ""}, {"LC_ALL", "fr_CA.UTF-8"}, {"LANG", "en_US"}}, L::French},
      {"system", {{"LC_MESSAGES", "fr_BE"}, {"LANG", "en_GB"}}, L::French},
      {"system", {{"LC_ALL", "C"}, {"LANG", "fr_FR"}}, L::English},
      {"system", {}, L::English},
      {"FR", {{"LANG", "en_US"}}, L::English},   // not a language name: the environment decides
      {"FR", {{"LANG", "fr_FR"}}, L::French},
      {"", {{"LANG", "fr"}}, L::French},
      {"system", {{"LANG", "FR"}}, L::French},
      {"system", {{"LANG", "fr-CA"}}, L::French},
      {"system", {{"LANG", "fr@euro"}}, L::French},
      {"system", {{"LANG", "fr.UTF-8"}}, L::French},
      {"system", {{"LANG", "fra_FR"}}, L::English},
      {"system", {{"LANG", "french"}}, L::English},
      {"system", {{"LANG", "POSIX"}}, L::English},
      {"system", {{"LANGUAGE", ":fr:en"}, {"LANG", "en_US"}}, L::French},  // empty entries skipped
  };
  for (auto& c : cases) {
    // The count check keeps operator[] from adding an empty LANG to the map just to print it.
    EXPECT_EQ(system_ui_language(c.setting, env_of(c.env)), c.expected)
        << "setting \"" << c.setting << "\", LANG " << (c.env.count("LANG") ? c.env["LANG"] : "-");
  }
}

TEST(UiLanguage, EnvironmentLocalesAreOrderedCutAndDeduplicated) {
  auto env = env_of({{"LANGUAGE", "fr_CA.UTF-8:de"},
                     {"LC_ALL", ""},
                     {"LC_MESSAGES", "de"},
                     {"LANG", "en_US.UTF-8@x"}});
  // "de" stands in both LANGUAGE and LC_MESSAGES and is kept once, at its first place. Encoding
  // and modifier are cut and the underscore becomes a hyphen: "en_US.UTF-8@x" gives "en-US".
  EXPECT_EQ(environment_locales(env), (std::vector<std::string>{"fr-CA", "de", "en-US"}));
}

TEST(Catalogue, FallsBackThroughTagPartsToEnglishAndGivesNoneForUnknownKeys) {
  EXPECT_EQ(translate_with_fallback("fr", "error.shell").value(), "erreur de shell\u00a0: %{detail}");
  EXPECT_EQ(translate_with_fallback("fr-CA", "error.shell").value(), "erreur de shell\u00a0: %{detail}");
  // The tag loses parts from its end until a catalogue has the key.
  EXPECT_EQ(translate_with_fallback("fr-CA-x", "error.shell").value(), "erreur de shell\u00a0: %{detail}");
  EXPECT_EQ(translate_with_fallback("de-AT", "error.shell").value(), "shell error: %{detail}");
  EXPECT_FALSE(translate_with_fallback("fr", "no.such.key").has_value());
  // The plain lookup takes the tag exactly as given; shortening it is the job of
  // translate_with_fallback.
  EXPECT_FALSE(lookup_message("fr-CA", "error.shell").has_value());
}

TEST(Catalogue, ParsesTheEmbeddedForm) {
  // A count and ";", then for each entry the key length, the value length and the two texts with
  // nothing between them. "1,3;aone" is key "a" with value "one", and "2,0;bc" is key "bc" with an
  // empty value.
  auto entries = parse_catalogue_table("2;1,3;aone2,0;bc");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, "a");
  EXPECT_EQ(entries[0].second, "one");
  EXPECT_EQ(entries[1].first, "bc");
  EXPECT_EQ(entries[1].second, "");
}

TEST(Placeholders, FillsGivenNamesAndLeavesOthers) {
  EXPECT_EQ(fill_placeholders("and %{count} more", {{"count", "3"}}), "and 3 more");
  EXPECT_EQ(fill_placeholders("%{a} and %{a}, %{b}", {{"a", "x"}}), "x and x, %{b}");
  EXPECT_EQ(fill_placeholders("no placeholders", {{"count", "3"}}), "no placeholders");
  EXPECT_EQ(fill_placeholders("broken %{count", {{"count", "3"}}), "broken %{count");
  EXPECT_EQ(fill_placeholders("%{v}", {{"v", "%{v}"}}), "%{v}");  // values are not scanned again
}

TEST(Translate, UsesTheCurrentLanguageAndTheKeyWhenNothingHasIt) {
  set_ui_language(UiLanguage::French);
  EXPECT_EQ(translate("error.io", {{"detail", "x"}}), "erreur du système de fichiers\u00a0: x");
  EXPECT_EQ(translate("missing.everywhere"), "missing.everywhere");
  set_ui_language(UiLanguage::English);
  EXPECT_EQ(translate("error.io", {{"detail", "x"}}), "filesystem error: x");
}
