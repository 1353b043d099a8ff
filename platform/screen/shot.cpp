/*
 * Builds, converts, crops and compares Shots, whose pixels sit in a shared read-only vector and
 * whose Frame is the DIP rectangle they show. PixelsOf maps a DIP region to a clamped pixel box by
 * the ratio of pixels to Frame size. CopyPixels copies such a box into a tight buffer. Crop and
 * rgba build new Shots on those two.
 */
#include "platform/screen/shot.h"

#include <algorithm>
#include <cstring>

#include "platform/capture/ocr_capture.h"

namespace qs::platform {

ppocr::Image Shot::Img() const {
  return {Pix ? Pix->data() : nullptr, Pix ? Pix->size() : 0, Width, Height, Stride, Fmt};
}

Shot Shot::rgba() const {
  // Already RGBA: the result shares the same pixel vector instead of copying it.
  if (Fmt == ppocr::Format::RGBA) return *this;
  Shot s = *this;
  s.Pix = std::make_shared<const std::vector<uint8_t>>(
      CopyPixels(Img(), {0, 0, Width, Height}, ppocr::Format::RGBA, true));
  // The copy drops stride padding: the test's stride 24 becomes 16.
  s.Stride = Width * 4;
  s.Fmt = ppocr::Format::RGBA;
  return s;
}

PixelBox PixelsOf(const Shot& shot, const Rect& region) {
  const double sx = shot.Width / shot.Frame.W, sy = shot.Height / shot.Frame.H;
  PixelBox b;
  // Offsets truncate before clamping, and each far edge is clamped to at least its near edge. At 2
  // pixels per DIP, region (100.5, 200.5, 1, 0.5) over Frame origin (100, 200) gives X 1..3, Y
  // 1..2.
  b.X0 = std::clamp(static_cast<int>((region.X - shot.Frame.X) * sx), 0, shot.Width);
  b.X1 = std::clamp(static_cast<int>((region.X + region.W - shot.Frame.X) * sx), b.X0, shot.Width);
  b.Y0 = std::clamp(static_cast<int>((region.Y - shot.Frame.Y) * sy), 0, shot.Height);
  b.Y1 = std::clamp(static_cast<int>((region.Y + region.H - shot.Frame.Y) * sy), b.Y0, shot.Height);
  return b;
}

std::vector<uint8_t> CopyPixels(const ppocr::Image& img, const PixelBox& box, ppocr::Format to, bool opaque) {
  const int w = box.X1 - box.X0, h = box.Y1 - box.Y0;
  const bool swap = img.Fmt != to;
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    // Rows step by the image's stride, skipping padding; each pixel is read as four bytes.
    const uint8_t* src =
        img.Pix + static_cast<size_t>(box.Y0 + y) * img.Stride + 4 * static_cast<size_t>(box.X0);
    uint8_t* dst = out.data() + static_cast<size_t>(y) * w * 4;
    for (int x = 0; x < w; ++x, src += 4, dst += 4) {
      // Swapping bytes 0 and 2 turns BGRA into RGBA and back; with equal formats the bytes copy
      // straight.
      dst[0] = src[swap ? 2 : 0], dst[1] = src[1], dst[2] = src[swap ? 0 : 2];
      dst[3] = opaque ? 255 : src[3];
    }
  }
  return out;
}

Result<Shot> GrabScreen(ShotSource& shots, const Rect& r) {
  // A DIP rectangle (0, 0, 200, 100) becomes centre (100, 50) with half sizes 100 and 50.
  return shots.Grab(r.X + r.W / 2, r.Y + r.H / 2, r.W / 2, r.H / 2);
}

Result<std::vector<Block>> RecognizeShot(OCRCapture& ocr, const Shot& shot, const Rect& region) {
  auto read = ocr.recognizeIn(shot, region);
  if (!read) return core::Fail(read.error());
  auto blocks = regionBlocks(read->Lines);
  ppocr::Image img = shot.Img();
  PixelSource src{img, shot.Frame};
  for (auto& b : blocks) BlockColors(src, b);
  return blocks;
}

Shot Crop(const Shot& shot, const Rect& region) {
  const double sx = shot.Width / shot.Frame.W, sy = shot.Height / shot.Frame.H;
  const PixelBox box = PixelsOf(shot, region);
  // Each side is at least 1, so a region wholly outside the shot still yields one pixel, filled
  // opaque black below.
  const int w = std::max(1, box.X1 - box.X0), h = std::max(1, box.Y1 - box.Y0);
  std::vector<uint8_t> pix;
  if (box.X1 > box.X0 && box.Y1 > box.Y0) {
    pix = CopyPixels(shot.Img(), box, ppocr::Format::RGBA, true);
  } else {
    pix.assign(static_cast<size_t>(w) * h * 4, 0);
    for (size_t i = 3; i < pix.size(); i += 4) pix[i] = 255;
  }
  Shot out;
  out.Pix = std::make_shared<const std::vector<uint8_t>>(std::move(pix));
  out.Width = w, out.Height = h, out.Stride = w * 4;
  out.Fmt = ppocr::Format::RGBA;
  // The origin is the region's as asked; the size is the pixel count over the scale, e.g. 2 pixels
  // at 2 per DIP give 1 DIP.
  out.Frame = {region.X, region.Y, w / sx, h / sy};
  return out;
}

bool Same(const Shot& a, const Shot& b) {
  // Only dimensions and raw bytes are compared; stride, format and Frame are not.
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
