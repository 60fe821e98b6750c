// The notices' texts in both languages and clocks, the targets they carry,
// and the notifier over a fake notification platform.
#include "reminder_notify/reminder_notify.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "commands/study/planner_db.h"
#include "lib/command_table.h"
#include "router/router.h"
#include "shutdown/state/shutdown.h"

namespace {

using namespace qvtest::planner;
namespace notify = quorvane_lib::reminder_notify;
namespace notifications = quorvane_lib::platform::notifications;
namespace reminders = quorvane_lib::commands::study::reminders;
using notify::DashboardTarget;
using notify::ItemTarget;
using notify::NotificationSettings;
using quorvane_lib::UiLanguage;
using reminders::DueReminder;

constexpr std::int64_t kMinute = 60'000;
const char* const kZones[] = {"UTC", "Europe/Paris", "America/New_York", "America/Sao_Paulo"};

TEST(ReminderTexts, Times) {
  const auto* zone = date::locate_zone("Europe/Paris");
  struct Case {
    int hour, minute;
    const char* h24;
    const char* h12;
  } cases[] = {{0, 0, "00:00", "12:00 AM"},  {0, 5, "00:05", "12:05 AM"}, {8, 5, "08:05", "8:05 AM"},
               {11, 59, "11:59", "11:59 AM"}, {12, 0, "12:00", "12:00 PM"}, {13, 7, "13:07", "1:07 PM"},
               {23, 59, "23:59", "11:59 PM"}};
  for (const Case& c : cases) {
    auto local = quorvane_lib::platform::timezone::to_local(zone, local_ms(zone, ymd(2025, 2, 3), c.hour, c.minute));
    EXPECT_EQ(notify::format_reminder_time(*local, false), c.h24);
    EXPECT_EQ(notify::format_reminder_time(*local, true), c.h12);
  }
  auto monday = quorvane_lib::platform::timezone::to_local(zone, local_ms(zone, ymd(2025, 2, 3), 9));
  EXPECT_EQ(notify::format_reminder_date(*monday, "%a %-d %b"), "Mon 3 Feb");
  EXPECT_EQ(notify::format_reminder_date(*monday, "%d/%m"), "03/02");
  EXPECT_EQ(notify::format_reminder_date(*monday, "100%% %Y"), "100% %Y");
}

TEST(ReminderTexts, Notices) {
  for (const char* name : kZones) {
    SCOPED_TRACE(name);
    const auto* zone = date::locate_zone(name);
    const std::int64_t three_pm = local_ms(zone, ymd(2025, 2, 2), 15);
    const std::int64_t quarter_to = three_pm - 15 * kMinute;
    const std::int64_t monday = local_ms(zone, ymd(2025, 2, 3), 8, 30);
    const auto due = [&](std::string title, std::optional<std::string> subject, std::optional<std::int64_t> item_at,
                         const char* kind = "assignment", std::string workspace = "w1") {
      return DueReminder{"r", std::move(workspace), kind, "i", std::move(title), std::move(subject), item_at,
                         quarter_to};
    };
    const auto missed = [&](std::uint64_t count, std::vector<std::string> workspaces) {
      reminders::MissedNotice notice{count, {}};
      for (std::size_t i = 0; i < workspaces.size(); ++i)
        notice.reminders.push_back(due(std::string(1, char('A' + i)), std::nullopt, std::nullopt, "event",
                                       workspaces[i]));
      return notice;
    };
    const NotificationSettings en{true, false, UiLanguage::English};
    const NotificationSettings fr{true, false, UiLanguage::French};
    const NotificationSettings twelve{true, true, UiLanguage::English};
    struct Case {
      const char* name;
      reminders::ReminderNotice notice;
      NotificationSettings settings;
      const char* title;
      const char* body;
    } cases[] = {
        {"untitled, nothing else", reminders::DueNotice{due("  ", std::nullopt, std::nullopt)}, en, "Untitled",
         "Reminder"},
        {"due today", reminders::DueNotice{due("Essay", "Maths", three_pm)}, en, "Essay", "Maths \xC2\xB7 Due 15:00"},
        {"starts today", reminders::DueNotice{due("Exam", "Maths", three_pm, "event")}, en, "Exam",
         "Maths \xC2\xB7 Starts 15:00"},
        {"on a 12-hour clock", reminders::DueNotice{due("Exam", "Maths", three_pm, "event")}, twelve, "Exam",
         "Maths \xC2\xB7 Starts 3:00 PM"},
        {"due tomorrow", reminders::DueNotice{due("Essay", "Maths", monday)}, en, "Essay",
         "Maths \xC2\xB7 Due Mon 3 Feb, 08:30"},
        {"due tomorrow, in French", reminders::DueNotice{due("Essay", "Maths", monday)}, fr, "Essay",
         "Maths \xC2\xB7 \xC3\x89" "ch\xC3\xA9" "ance 03/02, 08:30"},
        {"a blank subject is left out, the title trimmed",
         reminders::DueNotice{due("\xE2\x80\x83 Essay\n", " \t", three_pm)}, en, "Essay", "Due 15:00"},
        {"a subject keeps its spaces", reminders::DueNotice{due("Essay", " Maths ", std::nullopt)}, en, "Essay",
         " Maths "},
        {"untitled in French", reminders::DueNotice{due("", std::nullopt, std::nullopt)}, fr, "Sans titre", "Rappel"},
        {"five missed", missed(5, {"w1", "w1", "w1", "w1", "w1"}), en, "5 reminders missed", "A, B, C, and 2 more"},
        {"five missed, in French", missed(5, {"w1", "w1", "w1", "w1", "w1"}), fr,
         "5 rappels manqu\xC3\xA9s", "A, B, C, et 2 de plus"},
        {"three missed", missed(3, {"w1", "w1", "w1"}), en, "3 reminders missed", "A, B, C"},
        {"pending grades", reminders::PendingGrades{1, {"Physics test"}, "w1"}, en, "Grades to enter: 1",
         "Physics test"},
        {"pending grades, in French", reminders::PendingGrades{4, {" a", "b", "c", "d"}, std::nullopt}, fr,
         "Notes \xC3\xA0 saisir\xC2\xA0: 4", " a, b, c, et 1 de plus"},
    };
    for (const Case& c : cases) {
      auto shown = notify::build_reminder_notification(zone, c.notice, c.settings);
      EXPECT_EQ(shown.title, c.title) << c.name;
      EXPECT_EQ(shown.body, c.body) << c.name;
    }
  }
}

TEST(ReminderTexts, Targets) {
  const auto* zone = date::locate_zone("UTC");
  const NotificationSettings en;
  const auto target = [&](const reminders::ReminderNotice& notice) {
    return notify::build_reminder_notification(zone, notice, en).target;
  };
  const DueReminder one{"r", "w1", "event", "e", "T", std::nullopt, 1738571400000, 5};
  DueReminder untimed = one;
  untimed.item_at.reset();
  DueReminder elsewhere = one;
  elsewhere.workspace_id = "w2";
  EXPECT_EQ(target(reminders::DueNotice{one}), notify::OpenTarget(ItemTarget{"w1", "event", "e", 1738571400000}));
  EXPECT_EQ(target(reminders::DueNotice{untimed}), notify::OpenTarget(ItemTarget{"w1", "event", "e", std::nullopt}));
  // Every entry counts, also those past the three listed.
  EXPECT_EQ(target(reminders::MissedNotice{4, {one, one, one, one}}), notify::OpenTarget(DashboardTarget{"w1"}));
  EXPECT_EQ(target(reminders::MissedNotice{4, {one, one, one, elsewhere}}),
            notify::OpenTarget(DashboardTarget{std::nullopt}));
  EXPECT_EQ(target(reminders::PendingGrades{1, {"x"}, std::nullopt}), notify::OpenTarget(DashboardTarget{}));
  EXPECT_EQ(notify::open_target_to_json(ItemTarget{"w", "event", "e", std::nullopt}),
            R"({"kind":"item","workspaceId":"w","itemKind":"event","itemId":"e","at":null})");
  EXPECT_EQ(notify::open_target_to_json(DashboardTarget{}), R"({"kind":"dashboard","workspaceId":null})");
  EXPECT_EQ(notify::describe_open_target(ItemTarget{"w", "event", "e", 1738571400000}),
            "Item { workspace_id: w, item_kind: event, item_id: e, at: 1738571400000 }");
  EXPECT_EQ(notify::describe_open_target(ItemTarget{"w", "assignment", "a", std::nullopt}),
            "Item { workspace_id: w, item_kind: assignment, item_id: a, at: none }");
  EXPECT_EQ(notify::describe_open_target(DashboardTarget{}), "Dashboard { workspace_id: none }");
}

TEST(ReminderTexts, TargetReader) {
  struct Case {
    const char* text;
    std::optional<notify::OpenTarget> target;
  } cases[] = {
      {R"({"kind":"item","workspaceId":"w","itemKind":"event","itemId":"e","at":5})", ItemTarget{"w", "event", "e", 5}},
      {R"({"at":null,"itemId":"e","itemKind":"event","workspaceId":"w","kind":"item"})",
       ItemTarget{"w", "event", "e", std::nullopt}},
      {R"({"kind":"item","workspaceId":"w","itemKind":"event","itemId":"e"})", ItemTarget{"w", "event", "e", {}}},
      {R"({"kind":"item","workspaceId":"w","itemKind":"event","itemId":"e","more":[1]})",
       ItemTarget{"w", "event", "e", {}}},
      {R"({"kind":"dashboard","workspaceId":"w","at":"x"})", DashboardTarget{"w"}},
      {R"({"kind":"dashboard","workspaceId":null})", DashboardTarget{}},
      {R"({"kind":"dashboard"})", DashboardTarget{}},
      {R"({"kind":"Item","workspaceId":"w","itemKind":"event","itemId":"e"})", std::nullopt},
      {R"({"kind":"item","workspaceId":"w","itemKind":"event"})", std::nullopt},
      {R"({"kind":"item","workspaceId":"w","itemKind":"event","itemId":"e","at":1.5})", std::nullopt},
      {R"({"kind":"item","workspaceId":null,"itemKind":"event","itemId":"e"})", std::nullopt},
      {R"({"kind":"dashboard","workspaceId":3})", std::nullopt},
      {R"({"workspaceId":"w"})", std::nullopt},
      {R"(["item"])", std::nullopt},
      {"{", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(notify::read_open_target(c.text), c.target) << c.text;
  const std::string item = R"({"kind":"item","workspaceId":"w","itemKind":"event","itemId":"e","at":5})";
  EXPECT_EQ(notify::click_target("tap", item), notify::read_open_target(item));
  EXPECT_EQ(notify::click_target("default", item), std::nullopt);
  EXPECT_EQ(notify::click_target("tap", std::nullopt), std::nullopt);
}

TEST(ReminderTexts, SettingsLanguage) {
  PlannerDb t;
  const auto french_locale = [](const char* name) -> const char* {
    return std::string_view(name) == "LANG" ? "fr_FR.UTF-8" : nullptr;
  };
  const auto* zone = date::locate_zone("Europe/Paris");
  const DueReminder r{"r", "w1", "assignment", "a", "Essay", std::nullopt, local_ms(zone, ymd(2025, 2, 3), 8, 30),
                      local_ms(zone, ymd(2025, 2, 2), 8, 30)};
  const auto body = [&](const NotificationSettings& settings) {
    return notify::build_reminder_notification(zone, reminders::DueNotice{r}, settings).body;
  };
  auto by_locale = notify::load_notification_settings(t.conn, french_locale);
  ASSERT_TRUE(by_locale);
  EXPECT_EQ(*by_locale, (NotificationSettings{true, false, UiLanguage::French}));
  EXPECT_EQ(body(*by_locale), "\xC3\x89" "ch\xC3\xA9" "ance 03/02, 08:30");
  t.exec("INSERT INTO settings (id, workspace_id, key, value, updated_at) VALUES "
         "('1', NULL, 'language', 'en', 0), ('2', NULL, 'timeFormat', '12H', 0),"
         "('3', NULL, 'reminders.systemNotifications', 'False', 0)");
  auto english = notify::load_notification_settings(t.conn, french_locale);
  ASSERT_TRUE(english);
  EXPECT_EQ(*english, (NotificationSettings{true, false, UiLanguage::English}));
  EXPECT_EQ(body(*english), "Due Mon 3 Feb, 08:30");
  t.exec("UPDATE settings SET value = '12h' WHERE key = 'timeFormat';"
         "UPDATE settings SET value = 'false' WHERE key = 'reminders.systemNotifications'");
  EXPECT_EQ(*notify::load_notification_settings(t.conn, french_locale),
            (NotificationSettings{false, true, UiLanguage::English}));
}

// --- the notifier -------------------------------------------------------------

struct FakePlatform {
  notifications::Permission permission = notifications::Permission::Granted;
  int asked = 0;
  std::vector<notifications::Notification> shown;
  std::string failing_title;  // shows of this title fail

  std::shared_ptr<notifications::NotificationPlatform> make() {
    auto platform = std::make_shared<notifications::NotificationPlatform>();
    platform->permission = [this] {
      ++asked;
      return permission;
    };
    platform->show = [this](const notifications::Notification& n) -> quorvane_lib::Result<void, std::string> {
      if (n.title == failing_title) return std::string("no server here");
      shown.push_back(n);
      return {};
    };
    return platform;
  }
};

struct Delivery {
  FakePlatform fake;
  NotificationSettings settings;
  std::vector<std::size_t> emitted;
  notify::ReminderNotifier notifier{{[this] { return settings; }, fake.make(),
                                     [this](const std::vector<reminders::ReminderNotice>& n) {
                                       emitted.push_back(n.size());
                                     },
                                     date::locate_zone("UTC")}};
  // The log lines of one delivery of notices titled `titles`.
  std::string deliver(std::vector<std::string> titles) {
    std::vector<reminders::ReminderNotice> notices;
    for (std::string& title : titles)
      notices.push_back(reminders::DueNotice{
          DueReminder{"r", "w1", "event", "e", std::move(title), std::nullopt, std::nullopt, 0}});
    testing::internal::CaptureStderr();
    notifier.notify(std::move(notices));
    return testing::internal::GetCapturedStderr();
  }
};

TEST(ReminderNotifier, ShowsThenEmits) {
  Delivery d;
  std::string log = d.deliver({"A", "B"});
  EXPECT_NE(log.find("INFO  backend: notification permission: Granted"), std::string::npos) << log;
  ASSERT_EQ(d.fake.shown.size(), 2u);
  EXPECT_EQ(d.fake.shown[0].title, "A");
  EXPECT_EQ(d.fake.shown[0].open_label, "Open");
  EXPECT_EQ(d.fake.shown[0].extra.at("target"),
            R"({"kind":"item","workspaceId":"w1","itemKind":"event","itemId":"e","at":null})");
  // Asked once per notifier, whatever follows.
  log = d.deliver({"C"});
  EXPECT_EQ(log.find("notification permission"), std::string::npos) << log;
  EXPECT_EQ(d.fake.asked, 1);
  EXPECT_EQ(d.emitted, (std::vector<std::size_t>{2, 1}));
  d.settings.language = UiLanguage::French;
  d.deliver({"D"});
  EXPECT_EQ(d.fake.shown.back().open_label, "Ouvrir");
}

TEST(ReminderNotifier, WhatStopsTheNotifications) {
  struct Case {
    const char* name;
    notifications::Permission permission;
    bool system_notifications;
    const char* failing;
    std::size_t shown;
    const char* line;
  } cases[] = {
      {"prompt counts as allowed", notifications::Permission::Prompt, true, "", 3, "notification permission: Prompt"},
      {"denied", notifications::Permission::Denied, true, "", 0,
       "WARN  backend: 3 reminder notification(s) not shown: permission denied"},
      {"switched off", notifications::Permission::Denied, false, "", 0,
       "INFO  backend: 3 reminder notification(s) not shown: notifications are off"},
      {"one show fails", notifications::Permission::Granted, true, "B", 2,
       "WARN  backend: cannot show a reminder notification: no server here"},
  };
  for (const Case& c : cases) {
    Delivery d;
    d.fake.permission = c.permission;
    d.fake.failing_title = c.failing;
    d.settings.system_notifications = c.system_notifications;
    const std::string log = d.deliver({"A", "B", "C"});
    EXPECT_NE(log.find(c.line), std::string::npos) << c.name << ": " << log;
    EXPECT_EQ(d.fake.shown.size(), c.shown) << c.name;
    EXPECT_EQ(d.emitted, std::vector<std::size_t>{3}) << c.name;
    if (!c.system_notifications) {
      EXPECT_EQ(d.fake.asked, 0) << c.name;
    }
  }
}

TEST(ReminderNotifier, UnreadableSettingsGiveTheDefaults) {
  PlannerDb t;
  t.exec("ALTER TABLE settings RENAME TO kept");
  t.unlock();
  auto app = std::make_shared<quorvane_lib::platform::shell::App>();
  app->states.manage(t.database);
  quorvane_lib::set_ui_language(UiLanguage::French);
  testing::internal::CaptureStderr();
  const NotificationSettings settings = notify::read_notification_settings(app);
  const std::string log = testing::internal::GetCapturedStderr();
  quorvane_lib::set_ui_language(UiLanguage::English);
  EXPECT_EQ(settings, (NotificationSettings{true, false, UiLanguage::French}));
  EXPECT_NE(log.find("WARN  backend: cannot read the notification settings: database error: no such table: settings"),
            std::string::npos)
      << log;
}

// --- the test notification ----------------------------------------------------

// The answer body of `send_test_notification` sent through the router.
std::string send_test(const quorvane_lib::platform::shell::AppHandle& app) {
  namespace shell = quorvane_lib::platform::shell;
  quorvane_lib::router::set_command_table(quorvane_lib::command_table());
  auto promise = std::make_shared<std::promise<std::string>>();
  auto future = promise->get_future();
  shell::IncomingCommand command;
  command.name = "send_test_notification";
  command.window = "main";
  command.payload = std::string("{}");
  command.responder = std::make_shared<shell::Responder>(
      [promise](shell::Responder::Kind, std::string body) { promise->set_value(std::move(body)); });
  quorvane_lib::router::invoke_handler(app, std::move(command));
  return future.get();
}

TEST(TestNotification, PermissionAndShow) {
  struct Case {
    const char* name;
    notifications::Permission permission;
    UiLanguage language;
    const char* failing;
    const char* answer;
    const char* title;  // of the notification shown, if any
    const char* body;
    const char* label;
  } cases[] = {
      {"granted", notifications::Permission::Granted, UiLanguage::English, "", "null",
       "Quorvane notifications work", "Reminders will appear like this.", "Open"},
      {"prompt, in French", notifications::Permission::Prompt, UiLanguage::French, "", "null",
       "Les notifications de Quorvane fonctionnent", "Les rappels appara\xC3\xAEtront ainsi.", "Ouvrir"},
      {"denied", notifications::Permission::Denied, UiLanguage::English, "",
       R"({"code":"invalid","message":"Notifications are not allowed for Quorvane in the system settings."})",
       nullptr, nullptr, nullptr},
      {"denied, in French", notifications::Permission::Denied, UiLanguage::French, "",
       "{\"code\":\"invalid\",\"message\":\"Les notifications ne sont pas autoris\xC3\xA9" "es pour Quorvane "
       "dans les r\xC3\xA9glages du syst\xC3\xA8me.\"}",
       nullptr, nullptr, nullptr},
      {"the show fails", notifications::Permission::Granted, UiLanguage::English, "Quorvane notifications work",
       R"({"code":"invalid","message":"no server here"})", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.permission = c.permission;
    fake.failing_title = c.failing;
    auto app = std::make_shared<quorvane_lib::platform::shell::App>();
    app->states.manage(std::make_shared<quorvane_lib::shutdown::Shutdown>(false));
    app->states.manage(fake.make());
    quorvane_lib::set_ui_language(c.language);
    testing::internal::CaptureStderr();
    const std::string first = send_test(app);
    const std::string second = send_test(app);
    const std::string log = testing::internal::GetCapturedStderr();
    quorvane_lib::set_ui_language(UiLanguage::English);
    EXPECT_EQ(first, c.answer) << c.name;
    EXPECT_EQ(second, c.answer) << c.name;
    // Asked, and logged, at every call.
    EXPECT_EQ(fake.asked, 2) << c.name;
    const std::string line =
        std::string("INFO  backend: notification permission: ") + notifications::permission_name(c.permission);
    const auto at = log.find(line);
    EXPECT_NE(at, std::string::npos) << c.name << ": " << log;
    EXPECT_NE(log.find(line, at + 1), std::string::npos) << c.name << ": " << log;
    if (!c.title) {
      EXPECT_TRUE(fake.shown.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(fake.shown.size(), 2u) << c.name;
    EXPECT_EQ(fake.shown[0].title, c.title) << c.name;
    EXPECT_EQ(fake.shown[0].body, c.body) << c.name;
    EXPECT_EQ(fake.shown[0].open_label, c.label) << c.name;
    // Nothing for a click to open.
    EXPECT_TRUE(fake.shown[0].extra.empty()) << c.name;
  }
}

}  // namespace
