/*
 * Pins the built-in application manifest: security policy, main window, package data and updater
 * settings. The expected values are written out literally, so a change to the manifest has to be
 * repeated here on purpose. The policy and window tests also cover the functions that derive a
 * page's policy and the window configuration from the manifest.
 */
#include "platform/shell/manifest.h"

#include <gtest/gtest.h>

#include "commands/window/main_window.h"

using namespace quorvane_lib;

TEST(Manifest, PolicyTextIsExact) {
  EXPECT_EQ(manifest::app_manifest().security_policy,
            "default-src 'self'; img-src 'self' asset: http://asset.localhost data: blob:; media-src 'self' blob:; "
            "font-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self'; "
            "connect-src 'self' ipc: http://ipc.localhost");
}

TEST(Manifest, PagePolicyAddsHashesToScriptSrcAndANonceOnlyWhenGiven) {
  std::string base = manifest::app_manifest().security_policy;
  std::string with = manifest::page_security_policy(base, {"'sha256-a'", "'sha256-b'"}, "");
  // The match includes the neighbouring directives, which proves that the hashes land at the end
  // of script-src and nowhere else.
  EXPECT_NE(with.find("; script-src 'self' 'sha256-a' 'sha256-b'; connect-src"), std::string::npos) << with;
  EXPECT_EQ(with.find("nonce"), std::string::npos);
  std::string nonce = manifest::page_security_policy(base, {}, "n1");
  // The nonce goes to style-src, while script-src stays as it was. An empty nonce adds nothing,
  // not even an empty 'nonce-' source.
  EXPECT_NE(nonce.find("style-src 'self' 'unsafe-inline' 'nonce-n1'; script-src 'self'; "), std::string::npos) << nonce;
  EXPECT_EQ(manifest::page_security_policy(base, {}, ""), base);
}

TEST(Manifest, MainWindowDefinition) {
  const auto& m = manifest::app_manifest();
  ASSERT_EQ(m.windows.size(), 1u);
  const auto& w = m.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Quorvane");
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 820);
  EXPECT_EQ(w.min_width, 360);
  EXPECT_EQ(w.min_height, 280);
  EXPECT_TRUE(w.center);
  EXPECT_FALSE(w.create);
  EXPECT_FALSE(w.visible);
  EXPECT_FALSE(w.decorations);
  EXPECT_FALSE(w.drag_drop_enabled);
  EXPECT_EQ(m.package.version, "0.2.0-preview.29");
  EXPECT_EQ(m.package.identifier, "app.quorvane.desktop");
  // The build's version macro and the manifest's version are separate values and have to be raised
  // together.
  EXPECT_STREQ(QUORVANE_VERSION, "0.2.0-preview.29");
}

TEST(Manifest, UpdaterSettings) {
  const auto& u = manifest::app_manifest().updater;
  ASSERT_EQ(u.endpoints.size(), 1u);
  // rfind with start position 0 can match only at the beginning, so this is a prefix test.
  EXPECT_EQ(u.endpoints[0].rfind("https://", 0), 0u);
  EXPECT_NE(u.endpoints[0].find("/preview/update.json"), std::string::npos);
  EXPECT_EQ(u.pubkey.size(), 152u);
  std::string json = manifest::updater_settings_json(u);
  EXPECT_EQ(json.rfind("{\"endpoints\":[\"https://", 0), 0u);
  EXPECT_NE(json.find(",\"windows\":{\"installMode\":\"quiet\"}}"), std::string::npos);
}

TEST(MainWindow, IsTheFirstEntryLabelledMainMadeVisible) {
  // Two entries are labelled "main" behind an unrelated one. Width 11 in the result shows that the
  // label is searched for and the first match wins; 22 would mean the last. Visible is true in the
  // result although the entry says false.
  manifest::AppManifest m;
  manifest::WindowConfig other, first, second;
  other.label = "update";
  first.label = "main";
  first.width = 11;
  first.visible = false;
  second.label = "main";
  second.width = 22;
  m.windows = {other, first, second};
  auto config = commands::window::main_window_config(m);
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->width, 11);
  EXPECT_TRUE(config->visible);

  m.windows = {other};
  auto missing = commands::window::main_window_config(m);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, CommandError::Kind::Invalid);
  EXPECT_EQ(missing.error().text, "no main window in the configuration");
}
