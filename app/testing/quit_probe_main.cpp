// The program with one hook more: once its windows would be made it records a word in the
// book and says so, so that a test can stop it right after a change.
#include "app/program/windows.h"
#include "app/shell/quillsnap.h"
#include "core/base/log.h"

namespace {

// In place of the lookup road: no windows and no loop, only the word.
class RecordingRoad final : public qs::app::LookupRoad {
 public:
  void makeWindows(qs::app::Quillsnap& app) override {
    app.vocab->Record("en", "lantern", "", "灯笼",
                      {.Surface = "lantern", .Sentence = "A paper lantern.", .App = "", .Meaning = ""});
    qs::core::Log("测试：已记录 lantern");
  }
  void startEventLoop(qs::app::Quillsnap&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  qs::app::Hooks hooks;
  qs::app::InstallHooks(hooks);
  hooks.road = std::make_shared<RecordingRoad>();
  return qs::app::RunQuillsnap(argc, argv, std::move(hooks));
}
