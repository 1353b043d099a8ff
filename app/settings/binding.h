// Plugs the settings, welcome and notices windows into the application object.
#pragma once

#include "app/shell/quillsnap.h"

namespace qs::app {

void InstallSettingsHooks(Hooks& hooks);

}  // namespace qs::app
