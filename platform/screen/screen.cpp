/*
 * Converts the pointer to DIP; an unreadable pointer counts as (0, 0), Ok left true.
 */
#include "platform/screen/screen.h"

namespace qs::platform {

MouseLocationResult MouseLocation(ScreenSource& screen) {
  PxPoint p;
  if (!screen.Pointer(&p)) p = {};
  MouseLocationResult r;
  PxToDIP(screen.Layout(), p.X, p.Y, &r.X, &r.Y);
  return r;
}

}  // namespace qs::platform
