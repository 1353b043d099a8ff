#include "platform/screen/shot.h"

#include <algorithm>
#include <cstring>

namespace qs::platform {

Result<Shot> GrabScreen(ShotSource& shots, const Rect& r) {
  return shots.Grab(r.X + r.W / 2, r.Y + r.H / 2, r.W / 2, r.H / 2);
}

Result<std::vector<Block>> RecognizeShot(OCRCapture& ocr, const Shot& shot, const Rect& region) {
  auto read = ocr.recognizeIn(shot, region);
  if (!read) return core::Fail(read.error());
  auto blocks = regionBlocks(read->Lines);
  ppocr::Image img = shot.Img();
  PixelSource src{img, shot.Frame};
  for (auto& b : blocks) blockColors(src, b);
  return blocks;
}

Shot Crop(const Shot& shot, const Rect& region) {
  const double sx = shot.Width / shot.Frame.W, sy = shot.Height / shot.Frame.H;
  auto cx = [&](double x) { return std::clamp(static_cast<int>((x - shot.Frame.X) * sx), 0, shot.Width); };
  auto cy = [&](double y) { return std::clamp(static_cast<int>((y - shot.Frame.Y) * sy), 0, shot.Height); };
  int x0 = cx(region.X), x1 = cx(region.X + region.W), y0 = cy(region.Y), y1 = cy(region.Y + region.H);
  const int w = std::max(1, x1 - x0), h = std::max(1, y1 - y0);
  auto pix = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(w) * h * 4, 0);
  for (size_t i = 3; i < pix->size(); i += 4) (*pix)[i] = 255;
  for (int y = 0; y < std::min(h, y1 - y0); ++y) {
    for (int x = 0; x < std::min(w, x1 - x0); ++x) {
      RGBA c = ShotAt(shot, x0 + x, y0 + y);
      uint8_t* d = pix->data() + (static_cast<size_t>(y) * w + x) * 4;
      d[0] = c.R, d[1] = c.G, d[2] = c.B, d[3] = 255;
    }
  }
  Shot out;
  out.Pix = pix;
  out.Width = w, out.Height = h, out.Stride = w * 4;
  out.Fmt = ppocr::Format::RGBA;
  out.Frame = {region.X, region.Y, w / sx, h / sy};
  return out;
}

bool Same(const Shot& a, const Shot& b) {
  if (a.Width != b.Width || a.Height != b.Height) return false;
  const size_t na = a.Pix ? a.Pix->size() : 0, nb = b.Pix ? b.Pix->size() : 0;
  if (na != nb) return false;
  return na == 0 || std::memcmp(a.Pix->data(), b.Pix->data(), na) == 0;
}

RGBA ShotAt(const Shot& shot, int x, int y) {
  ppocr::Image img = shot.Img();
  return PixelSource{img, shot.Frame}.at(x, y);
}

}  // namespace qs::platform
