#include "app/region/region.h"
#include "app/settings/binding.h"
#include "app/shell/event_loop.h"
#include "app/shell/quillsnap.h"
#include "app/tray.h"
#include "app/vocab/vocab_window.h"

namespace qs::app {

// Each window that plugs into the shell sets its hook here.
void InstallHooks(Hooks& hooks) {
  hooks.makeWindows = makePopupWindow;
  hooks.startEventLoop = startPopupLoop;
  installVocabHooks(hooks);
  InstallSettingsHooks(hooks);
  installTrayHooks(hooks);
  installRegionHooks(hooks);
}

}  // namespace qs::app
