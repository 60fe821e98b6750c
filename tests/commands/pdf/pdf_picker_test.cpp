// The PDF picker's request, as the desktop's chooser receives it.
#include <gtest/gtest.h>

#include <future>

#include "core/i18n.h"
#include "lib/handlers.h"
#include "platform/dialogs/pickers.h"
#include "platform/runtime/runtime.h"
#include "router/handlers.h"
#include "router/router.h"
#include "shutdown/state/shutdown.h"

using namespace quorvane_lib;
namespace dialogs = quorvane_lib::platform::dialogs;
namespace shell = quorvane_lib::platform::shell;
namespace runtime = quorvane_lib::platform::runtime;

namespace {

// Sends pick_pdf_files through the router; the recording presenter answers
// with one path and keeps the request.
std::pair<dialogs::PickerRequest, std::string> pick() {
  auto app = std::make_shared<shell::App>();
  auto rt = std::make_shared<runtime::Runtime>(runtime::RuntimeOptions{2});
  router::set_handler_table(command_handlers());
  app->ops.run_on_main = [](std::function<void()> fn) { fn(); };
  app->states.manage(std::make_shared<shutdown::Shutdown>(false));
  app->states.manage(rt);
  std::promise<dialogs::PickerRequest> seen;
  dialogs::set_picker_presenter([&](const dialogs::PickerRequest& request, dialogs::PickerAnswer answer) {
    seen.set_value(request);
    answer({"/home/u/notes.pdf"});
  });
  std::promise<std::string> reply;
  shell::IncomingCommand command;
  command.name = "pick_pdf_files";
  command.window = "main";
  command.payload = std::string("{}");
  command.responder = std::make_shared<shell::Responder>(
      [&](shell::Responder::Kind, std::string body) { reply.set_value(std::move(body)); });
  EXPECT_TRUE(router::invoke_handler(app, std::move(command)));
  auto answer = reply.get_future().get();
  auto request = seen.get_future().get();
  dialogs::set_picker_presenter(nullptr);
  rt->shutdown();
  return {request, answer};
}

}  // namespace

TEST(PdfPicker, OneFilterForPdfFilesInTheInterfaceLanguage) {
  for (auto [language, title, filter] : {std::tuple{UiLanguage::English, "Choose PDFs", "PDF document"},
                                         std::tuple{UiLanguage::French, "Choisir des PDF", "Document PDF"}}) {
    set_ui_language(language);
    auto [request, answer] = pick();
    EXPECT_EQ(answer, R"(["/home/u/notes.pdf"])");
    EXPECT_EQ(request.kind, dialogs::PickerKind::Open);
    EXPECT_TRUE(request.multiple);
    EXPECT_EQ(request.title, title);
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].name, filter);
    EXPECT_EQ(request.filters[0].patterns, std::vector<std::string>{"*.pdf"});
  }
  set_ui_language(UiLanguage::English);
}
