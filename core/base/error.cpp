/*
 * Wrap copies the cause into a shared pointer under a new Plain error with the joined message; Is
 * walks that chain outward.
 */
#include "core/base/error.h"

namespace qs::core {

Error Error::Wrap(std::string prefix, const Error& cause) {
  Error e(std::move(prefix) + cause.message_, ErrorKind::Plain);
  e.cause_ = std::make_shared<const Error>(cause);
  return e;
}

bool Error::Is(ErrorKind kind) const {
  for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
    if (e->kind_ == kind) return true;
  }
  return false;
}

}  // namespace qs::core
