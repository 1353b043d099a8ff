// The scripted self-test: with QUILLSNAP_SELFTEST set at start it drives the popup ("popup",
// with QUILLSNAP_SHOTS naming a folder for a picture of each stage) or the hotkey recorder
// ("record") through fixed content in a background task of its own and logs what it sees.
// Any other value does nothing.
#pragma once

#include <chrono>
#include <string>

#include "toolkit/view/geometry.h"

namespace qs::app {

class Quillsnap;

// "{X:740 Y:351 W:440 H:172}".
std::string boundsText(const ui::Rect& r);
// The time rounded to the millisecond: "0s", "702ms", "1.403s".
std::string durationText(std::chrono::milliseconds ms);
// The log line of the sentence stage: the translation and its engine, or why there is none.
std::string sentenceLine(int state, const std::string& text, const std::string& provider);

void startSelfTest(Quillsnap& app);

}  // namespace qs::app
