// The debug flag: QUILLSNAP_DEBUG set to a non-empty value at start. Read once.
#pragma once

namespace qs::platform {

bool DebugEnabled();

}  // namespace qs::platform
