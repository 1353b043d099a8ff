// Problem reports: what a wrong lookup showed, the capture it came from and, for a capture read
// from a screenshot, the last recognition with its picture, saved into a folder of its own
// under the user data folder for the user to pass on by hand. Nothing is sent anywhere.
// UI thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "app/shell/quillsnap.h"
#include "core/base/error.h"
#include "core/base/local_time.h"
#include "platform/capture/ocr_capture.h"

namespace qs::app {

struct PopupState;

// The oldest recognition a report still attaches.
inline constexpr std::chrono::seconds kReportOCRAge{120};

// Whether the recognition is the one the capture came from: it picked the same word, and the
// word lies in its screenshot (a later one elsewhere, as the diagnostics window's follow mode
// makes, does not belong).
bool recognitionOf(const platform::OCRDebug& r, const core::Capture& c);

// The reports folder inside the data folder; not created here.
std::string reportsDir(const Quillsnap& app);

// "api_format model" as a report names the model in use.
std::string reportModel(const core::Settings& s);

// report.json for the popup's content: two-space indentation, <, > and & written as \u
// escapes, text fields masked. `ocr` is the recognition to attach (the caller decides
// whether it belongs to the capture).
std::string reportJSON(const PopupState& popup, const core::Settings& s, const platform::OCRDebug* ocr,
                       core::Time now);

// Writes one report of the popup into a new folder named by the local time (mode 0700, files
// 0600); returns the folder.
core::Result<std::string> saveReport(Quillsnap& app);
// The popup's report entry: saves, shows the outcome in the popup and the folder in the file
// manager.
void reportProblem(Quillsnap& app);
// The tray's entry: makes the reports folder when missing and opens it.
void openReportsFolder(Quillsnap& app);

// Once the road has built the popup: its report entry.
void wireReportEntry(Quillsnap& app);

}  // namespace qs::app
