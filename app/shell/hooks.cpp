#include "app/shell/quillsnap.h"
#include "app/vocab/vocab_window.h"

namespace qs::app {

// Each window that plugs into the shell sets its hook here.
void InstallHooks(Hooks& hooks) {
  installVocabHooks(hooks);
}

}  // namespace qs::app
