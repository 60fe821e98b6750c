/*
 * Checks the texts a command error yields: the JSON sent to the interface, the log line, the debug
 * form and the bare cause. The JSON message is translated when the error is sent, so one error
 * object gives English or French depending on the language set at that moment. Errors made by
 * invalid are the exception, as they carry finished text. The tests switch the language of the
 * whole process and return to English.
 */
#include "core/error.h"

#include <gtest/gtest.h>

#include "core/i18n.h"

using namespace quorvane_lib;

struct ErrorCase {
  CommandError error;
  std::string english_json;
  std::string french_json;
  std::string display;
};

TEST(CommandError, SerialisesCodeAndMessageInTheLanguageOfSending) {
  std::vector<ErrorCase> cases = {
      {CommandError::database("disk I/O error"),
       R"({"code":"database","message":"database error: disk I/O error"})",
       "{\"code\":\"database\",\"message\":\"erreur de base de données\u00a0: disk I/O error\"}",
       "database error: disk I/O error"},
      {CommandError::io("No such file or directory"),
       R"({"code":"io","message":"filesystem error: No such file or directory"})",
       "{\"code\":\"io\",\"message\":\"erreur du système de fichiers\u00a0: No such file or directory\"}",
       "filesystem error: No such file or directory"},
      {CommandError::shell("task cancelled"), R"({"code":"shell","message":"shell error: task cancelled"})",
       "{\"code\":\"shell\",\"message\":\"erreur de shell\u00a0: task cancelled\"}", "shell error: task cancelled"},
      {CommandError::invalid("a \"quoted\" text"), R"({"code":"invalid","message":"a \"quoted\" text"})",
       R"({"code":"invalid","message":"a \"quoted\" text"})", "a \"quoted\" text"},
      {CommandError::newer_database(33, 32),
       R"({"code":"newer_database","message":"this data was created by a newer version of Quorvane; update the app to open it"})",
       "{\"code\":\"newer_database\",\"message\":\"ces données ont été créées par une version plus récente de "
       "Quorvane\u202f; mettez l’application à jour pour les ouvrir\"}",
       "the database schema v33 is newer than this version supports (v32)"},
  };
  for (auto& c : cases) {
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(serialize_command_error(c.error), c.english_json);
    // The invoke error must be the very same JSON, so both ways of sending agree.
    EXPECT_EQ(command_error_to_invoke_error(c.error), c.english_json);
    set_ui_language(UiLanguage::French);
    EXPECT_EQ(serialize_command_error(c.error), c.french_json);
    // The log text stays English whatever the interface language.
    EXPECT_EQ(fmt_command_error(c.error), c.display);
  }
  set_ui_language(UiLanguage::English);
}

TEST(CommandError, InvalidKeepsTheTextItWasMadeWith) {
  set_ui_language(UiLanguage::French);
  // The translation happens here, while French is set, and the error stores the result.
  CommandError made_in_french = CommandError::invalid(translate("error.io", {{"detail", "x"}}));
  set_ui_language(UiLanguage::English);
  // English is set by now, yet the French text stays: the message is not translated again.
  EXPECT_EQ(made_in_french.message(), "erreur du système de fichiers\u00a0: x");
}

TEST(CommandError, DebugFormAndCause) {
  EXPECT_EQ(debug_command_error(CommandError::newer_database(33, 32)), "NewerDatabase { found: 33, supported: 32 }");
  EXPECT_EQ(debug_command_error(CommandError::io("gone")), "Io(\"gone\")");
  EXPECT_EQ(CommandError::database("locked").cause(), "locked");
  // cause() gives the bare detail without the "database error" prefix; an invalid error has no
  // separate detail, so it gives an empty text.
  EXPECT_EQ(CommandError::invalid("x").cause(), "");
}
