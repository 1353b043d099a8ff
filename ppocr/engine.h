// The text recognition engine: detection and recognition networks run through the inference
// library, turning one image into text lines with per-character extents. Recognize may be called
// from any thread; recognitions run one at a time. An opened engine lives until the process ends.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "ppocr/crop.h"
#include "ppocr/ncnn_binding.h"
#include "ppocr/second_read.h"
#include "ppocr/types.h"

namespace qs::ppocr {

class Engine {
 public:
  // Loads libDir/libncnn.so and the models det.param, det.bin, rec.param, rec.bin, dict.json.
  // threads 0 means ThreadCount(); benchmarks pass others.
  static core::Result<std::unique_ptr<Engine>> Open(const std::string& libDir, const std::string& modelDir,
                                                    int threads = 0);
  // Lines ordered top to bottom by the vertical centre of their boxes.
  core::Result<std::vector<Line>> Recognize(const Image& img);
  // The two stages apart, so that a caller reads only the boxes it needs: the text boxes of an
  // image (top to bottom), then one box read (no characters when nothing was read there).
  // Release gives the runtime's kept blocks back once a capture has read what it needs.
  core::Result<std::vector<Box>> DetectBoxes(const Image& img);
  // asked: the box is the one a capture reads for (under the pointer), not one read around it;
  // only such boxes keep the Japanese recogniser for the captures that follow.
  core::Result<Line> ReadLine(const Image& img, const Box& box, bool asked = false);
  // The part of a box's line around column x, for a lookup that needs the word there before the
  // rest: the words within about kWindowHeights line heights of x, cut at the blank gaps between
  // words, so that a long line costs the recogniser a fraction of its whole reading. The word
  // under x is whole in it. Bounds is the part read: the box clipped to the image when the line
  // was read whole (a short line, no gap to cut at, or too faint to measure).
  static constexpr int kWindowHeights = 5;
  core::Result<Line> ReadLineAt(const Image& img, const Box& box, int x);
  void Release();
  // After a one-off reading of a whole image (a region translated once): the Japanese
  // recogniser goes too, whatever it read, since no capture's end follows to decide.
  void DropSecondModel();
  // Whether the Japanese recogniser is held (tests and benchmarks).
  bool SecondModelLoaded() const;
  // Worker threads per network: half the processors this process may run on (its CPU
  // affinity), 1 to 4.
  static int ThreadCount();
  // How boxes are cut out for the recogniser; the accuracy tools compare rules with this.
  void SetCropRule(const CropRule& rule);

 private:
  Engine() = default;
  core::Result<std::vector<Box>> Detect(const Image& img);
  // retry: a reading less sure than the rule asks is read again by the other cut. asked: the box
  // is one the caller reads for, not one read around it (the Japanese model stays only for those).
  core::Result<Line> ReadBox(const Image& img, const Box& box, bool retry = true, bool asked = true);
  // One reading of a box by a rule, and how sure the recogniser was of it. faint: the line's ink
  // was too close to its background to measure (or not measured), which keeps the milder stretch
  // off.
  core::Result<Line> ReadBy(const Image& img, const Box& box, const CropRule& rule, double* sure, bool faint);

  mutable std::mutex mu_;
  std::unique_ptr<NcnnAPI> api_;
  Net det_, rec_;
  std::vector<std::string> classes_;
  std::vector<uint8_t> latin_;  // LatinClasses of classes_
  CropRule cropRule_ = DefaultCropRule();
  Crop crop_;                       // reused from box to box
  std::vector<uint8_t> stretched_;  // a small line's cut at the input height
  // Reads Japanese lines again when rec_ja.* are beside the models.
  std::unique_ptr<SecondRead> second_;
};

}  // namespace qs::ppocr
