// Which window fills which hook of the shell.
#include "app/program/windows.h"

#include "app/ocr_debug.h"
#include "app/region/region.h"
#include "app/reports.h"
#include "app/selftest.h"
#include "app/settings/binding.h"
#include "app/shell/quillsnap.h"
#include "app/tray.h"
#include "app/update/updater.h"
#include "app/vocab/vocab_window.h"

namespace qs::app {

// Each window that plugs into the shell sets its hook here.
void InstallHooks(Hooks& hooks) {
  hooks.makeWindows = makePopupWindow;
  hooks.startEventLoop = startPopupLoop;
  installVocabHooks(hooks);
  InstallSettingsHooks(hooks);
  installTrayHooks(hooks);
  installReportHooks(hooks);
  installOCRDebugHooks(hooks);
  installUpdateHooks(hooks);
  installSelfTestHooks(hooks);
  installRegionHooks(hooks);
}

}  // namespace qs::app
