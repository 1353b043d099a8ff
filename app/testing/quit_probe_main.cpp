// The program with one hook more: once its windows would be made it records a word in the
// book and says so, so that a test can stop it right after a change.
#include "app/program/windows.h"
#include "core/log.h"

int main(int argc, char** argv) {
  qs::app::Hooks hooks;
  qs::app::InstallHooks(hooks);
  hooks.makeWindows = [](qs::app::Quillsnap& app) {
    app.vocab->Record("en", "lantern", "", "灯笼",
                      {.Surface = "lantern", .Sentence = "A paper lantern.", .App = "", .Meaning = ""});
    qs::core::Log("测试：已记录 lantern");
  };
  return qs::app::RunQuillsnap(argc, argv, std::move(hooks));
}
