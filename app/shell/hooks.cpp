#include "app/settings/binding.h"
#include "app/shell/quillsnap.h"

namespace qs::app {

// Each window that plugs into the shell sets its hook here.
void InstallHooks(Hooks& hooks) {
  InstallSettingsHooks(hooks);
}

}  // namespace qs::app
