#include "platform/screen/screen.h"

#include <mutex>

#include "platform/screen/x11_screen.h"

namespace qs::platform {

namespace {

std::mutex g_mu;
std::shared_ptr<ScreenSource> g_source;

}  // namespace

void SetScreenSource(std::shared_ptr<ScreenSource> source) {
  std::lock_guard lock(g_mu);
  g_source = std::move(source);
}

std::shared_ptr<ScreenSource> CurrentScreenSource() {
  std::lock_guard lock(g_mu);
  if (!g_source) g_source = NewX11ScreenSource();
  return g_source;
}

MouseLocationResult MouseLocation() {
  auto src = CurrentScreenSource();
  PxPoint p;
  if (!src->Pointer(&p)) p = {};
  MouseLocationResult r;
  PxToDIP(src->Layout(), p.X, p.Y, &r.X, &r.Y);
  return r;
}

int SystemDPI() {
  return SystemDPI(CurrentScreenSource()->Layout());
}

int DpiAtPx(int32_t x, int32_t y) {
  return DpiAtPx(CurrentScreenSource()->Layout(), x, y);
}

core::Rect PxRectToDIP(const PxRect& r) {
  return PxRectToDIP(CurrentScreenSource()->Layout(), r);
}

PxPoint DipToPx(double x, double y) {
  return DipToPx(CurrentScreenSource()->Layout(), x, y);
}

}  // namespace qs::platform
