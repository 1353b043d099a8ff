// How a capture ends when a later request replaced it: its context was cancelled. The error has
// kind Canceled, which is what callers look at; the text is what a log shows.
#pragma once

#include "core/base/error.h"

namespace qs::platform {

inline constexpr const char* kErrSupersededText = "取词已被新的请求取代";

inline core::Error ErrSuperseded() {
  return core::Error(kErrSupersededText, core::ErrorKind::Canceled);
}

}  // namespace qs::platform
