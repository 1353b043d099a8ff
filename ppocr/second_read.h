// A second reading of a line by the Japanese recogniser. The main recogniser's key set holds
// Chinese, English and only a few kana, so a Japanese line comes out with its kana dropped
// ("彼女昨日の本。" for 彼女は昨日その本を読みました。). A line whose first reading shows signs of
// Japanese is read again with the Japanese model, loaded on first need, and the surer reading
// that holds kana is kept. Without the model's files lines are read as before.
#pragma once

#include <string>
#include <vector>

#include "ppocr/crop.h"
#include "ppocr/ncnn_binding.h"
#include "ppocr/types.h"

namespace qs::ppocr {

class SecondRead {
 public:
  // The model is modelDir/rec_ja.param, rec_ja.bin and dict_ja.json.
  SecondRead(const NcnnAPI& api, std::string modelDir, int threads);

  // Whether a first reading of box shows signs of Japanese: it holds kana, or it holds Chinese
  // characters but far fewer than the box is wide (kana the recogniser could not read leave
  // gaps).
  static bool Wanted(const Line& first, const Box& box);

  // Reads box again by rule when Wanted, and keeps the second reading in *line and its score in
  // *sure when it holds kana and is surer than the first. asked: the line is one the caller reads
  // for (the line under the pointer, or any line of a whole image), not one read around it.
  void Review(const Image& img, const Box& box, const CropRule& rule, Line* line, double* sure,
              bool asked = true);

  // Whether the second reading (score secondSure) replaces a first one that read something
  // (score sure): it holds kana, and it is surer, or nearly as sure while keeping all the first
  // read and adding to it.
  static bool SecondWins(const std::string& first, double sure, const std::string& second, double secondSure);

  // At the end of a capture: a model that read none of the lines asked for better than the
  // first goes again, so a reader of English or Chinese whose screen shows Japanese around the
  // word does not keep it; a reader of Japanese keeps it from one Japanese capture to the next.
  void Unneeded();
  // At the end of a whole image's reading: a model that read none of its lines better goes
  // again, whatever an earlier image needed; one that did stays for the capture's end to decide.
  void Settle();
  // The model goes whatever it read: after a one-off reading no capture's end follows to decide.
  void Drop();

  // Whether the model is loaded, and how many lines it has read.
  bool Loaded() const { return loaded_; }
  int Reads() const { return reads_; }

 private:
  bool Load();
  void Unload();
  bool Read(const Image& img, const Box& box, const CropRule& rule, Line* line, double* sure);

  const NcnnAPI& api_;
  std::string dir_;
  int threads_;
  bool tried_ = false, loaded_ = false;
  int reads_ = 0;
  int askedWins_ = 0;    // lines asked for that the model read better since the last capture's end
  int settledWins_ = 0;  // askedWins_ at the last whole image's end
  // The model's output width once its key set was found to match it: the check costs a run of the
  // model, and the model loads again for each capture of Japanese.
  int checkedWidth_ = 0;
  Net net_;
  std::vector<std::string> classes_;
  Crop crop_;
};

// Hiragana, katakana and their half-width and phonetic-extension forms.
bool IsKana(char32_t r);

}  // namespace qs::ppocr
