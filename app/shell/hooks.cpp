#include "app/shell/event_loop.h"
#include "app/shell/quillsnap.h"

namespace qs::app {

// Each window that plugs into the shell sets its hook here.
void InstallHooks(Hooks& hooks) {
  hooks.makeWindows = makePopupWindow;
  hooks.startEventLoop = startPopupLoop;
}

}  // namespace qs::app
