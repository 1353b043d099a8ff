/*
 * Reads the debug environment variable once and caches whether it is non-empty.
 */
#include "platform/debug_flag.h"

#include <cstdlib>

namespace qs::platform {

bool DebugEnabled() {
  static const bool on = [] {
    const char* v = std::getenv("QUILLSNAP_DEBUG");
    return v && *v;
  }();
  return on;
}

}  // namespace qs::platform
