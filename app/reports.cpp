/*
 * Builds and saves problem reports. saveReport makes a private folder named by the current second
 * under the reports folder. It attaches the last OCR recognition only when recognitionOf ties it
 * to the popup's capture, and writes that recognition's shot as screenshot.png through cairo.
 * reportJSON turns the popup state, settings and any recognition into ordered JSON, passing
 * captured and recognised text through core::Redact and escaping <, > and & last. reportProblem
 * runs the save, puts its outcome in the popup's reportNote and calls changed(); wireReportEntry
 * hooks it to the popup's report entry.
 */
#include "app/reports.h"

#include <cairo.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>

#include "app/popup/popup.h"
#include "app/version.h"
#include "core/base/files.h"
#include "core/base/log.h"
#include "core/text/redact.h"

namespace qs::app {
namespace {

using ojson = nlohmann::ordered_json;

// Indexed by the popup mode's integer value; reportJSON writes an empty string for any mode
// outside 0 to 3.
constexpr const char* kModeNames[] = {"单词", "句子", "段落", "写作"};

// Whole numbers are written without a fraction, as the stored reports always had them.
ojson number(double v) {
  // 3.0 is written as 3 while 2.5 stays a double; the 9e15 bound keeps the cast within int64
  // range, and NaN or infinity fail isfinite and stay doubles.
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9e15) return static_cast<int64_t>(v);
  return v;
}

// ordered_json keeps the keys in insertion order, so every rectangle reads X, Y, W, H.
ojson rectJSON(const core::Rect& r) {
  ojson o = ojson::object();
  o["X"] = number(r.X);
  o["Y"] = number(r.Y);
  o["W"] = number(r.W);
  o["H"] = number(r.H);
  return o;
}

ojson captureJSON(const core::Capture& c) {
  ojson o = ojson::object();
  o["Token"] = core::Redact(c.Token);
  o["Line"] = core::Redact(c.Line);
  o["PrevLine"] = core::Redact(c.PrevLine);
  o["NextLine"] = core::Redact(c.NextLine);
  o["Sentence"] = core::Redact(c.Sentence);
  o["Paragraph"] = core::Redact(c.Paragraph);
  o["Clipped"] = c.Clipped;
  o["Method"] = c.Method;
  o["AppName"] = c.AppName;
  o["Lang"] = c.Lang;
  o["WordRect"] = rectJSON(c.WordRect);
  return o;
}

ojson ocrJSON(const platform::OCRDebug& d) {
  ojson o = ojson::object();
  o["frame"] = rectJSON(d.Frame);
  o["cursor"] = ojson::array({number(d.X), number(d.Y)});
  // A recognition with no lines is written as null, not as an empty array.
  if (d.Lines.empty()) {
    o["lines"] = nullptr;
  } else {
    ojson lines = ojson::array();
    for (const auto& l : d.Lines) {
      ojson line = ojson::object();
      line["text"] = core::Redact(l.Text);
      line["rect"] = rectJSON(l.R);
      lines.push_back(std::move(line));
    }
    o["lines"] = std::move(lines);
  }
  o["picked"] = core::Redact(d.Picked.Token);
  // The "error" key appears only when the recognition carries an error.
  if (d.Err) o["error"] = d.Err->Message();
  return o;
}

// The characters that must not reach a page unescaped appear only inside strings.
std::string escapeMarkup(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  // Only the three ASCII bytes change; UTF-8 continuation bytes never equal them, so Chinese text
  // passes through untouched.
  for (char c : json) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// "2026-03-08-093000" in local time.
std::string folderName(core::Time now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02}-{:02}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// A folder closed to other users: made with its missing parents, narrowed when it was not.
core::Status privateDir(const std::string& dir) {
  // Missing parents make mkdir fail with ENOENT: for /a/b/c with /a missing, the recursion makes
  // /a, then /a/b, then retries /a/b/c, each with mode 0700. A name with no slash, or one at
  // position 0, fails instead of recursing.
  if (::mkdir(dir.c_str(), 0700) != 0) {
    if (errno == ENOENT) {
      const size_t slash = dir.find_last_of('/');
      if (slash == std::string::npos || slash == 0)
        return core::Fail(fmt::format("mkdir {}: {}", dir, std::strerror(ENOENT)));
      if (auto st = privateDir(dir.substr(0, slash)); !st) return st;
      return privateDir(dir);
    }
    if (errno != EEXIST) return core::Fail(fmt::format("mkdir {}: {}", dir, std::strerror(errno)));
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return core::Fail(fmt::format("mkdir {}: {}", dir, std::strerror(ENOTDIR)));
    // An existing folder with any group or other bit, such as 0755, is narrowed to 0700.
    if ((st.st_mode & 077) != 0) ::chmod(dir.c_str(), 0700);
  }
  return {};
}

// cairo's PNG write callback: each chunk is appended to the std::string passed as closure.
cairo_status_t appendPng(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The shot as PNG bytes; empty when it cannot be encoded.
std::string encodePng(const platform::Shot& shot) {
  if (!shot.Pix || shot.Width <= 0 || shot.Height <= 0) return {};
  const platform::Shot rgba = shot.rgba();
  // RGB24 keeps each pixel as a 32-bit word with an unused top byte; the loop below takes bytes 0
  // to 2 of each 4-byte source pixel as red, green and blue and drops the fourth.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, rgba.Width, rgba.Height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return {};
  }
  // cairo requires a flush before writing straight into the surface's data and mark_dirty
  // afterwards.
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  const uint8_t* src = rgba.Pix->data();
  for (int y = 0; y < rgba.Height; y++) {
    auto* d = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    const uint8_t* p = src + static_cast<ptrdiff_t>(y) * rgba.Stride;
    for (int x = 0; x < rgba.Width; x++, p += 4)
      d[x] = 0xff000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
  }
  cairo_surface_mark_dirty(s);
  std::string out;
  // Output that was only partly written is discarded, so any failure reads as an empty string.
  if (cairo_surface_write_to_png_stream(s, appendPng, &out) != CAIRO_STATUS_SUCCESS) out.clear();
  cairo_surface_destroy(s);
  return out;
}

}  // namespace

// The token must match, and the centre of the word's rectangle must fall inside the frame, which
// is half-open. A word at X=100 with W=40 has centre 120: a frame starting at 120 holds it, one
// ending at 120 does not. An empty WordRect leaves the token as the only test.
bool recognitionOf(const platform::OCRDebug& r, const core::Capture& c) {
  if (r.Picked.Token != c.Token) return false;
  if (c.WordRect.Empty()) return true;
  const double x = c.WordRect.X + c.WordRect.W / 2, y = c.WordRect.Y + c.WordRect.H / 2;
  const core::Rect& f = r.Frame;
  return x >= f.X && x < f.X + f.W && y >= f.Y && y < f.Y + f.H;
}

std::string reportsDir(const Quillsnap& app) {
  return app.dataDir + "/reports";
}

std::string reportModel(const core::Settings& s) {
  // The system format gets a fixed label and no model name.
  if (s.APIFormat == "system") return "system 本机模型";
  // The model names are typed by the user, who may paste a key or an address with one.
  return core::Redact(s.APIFormat + " " + (s.APIFormat == "openai" ? s.OpenAIModel : s.Model));
}

std::string reportJSON(const PopupState& p, const core::Settings& s, const platform::OCRDebug* ocr,
                       core::Time now) {
  ojson o = ojson::object();
  o["version"] = kVersion;
  o["os"] = "linux/amd64";
  o["time"] = core::FormatRFC3339(now);
  const int mode = static_cast<int>(p.mode);
  // Optional keys below are left out when empty, so a word lookup without a translation has no
  // "result" or "provider".
  o["mode"] = mode >= 0 && mode < 4 ? kModeNames[mode] : "";
  o["capture"] = captureJSON(p.capture);
  if (p.dict.Main) o["dict"] = core::Redact(p.dict.Main->Word);
  if (!p.aiText.empty()) o["explain"] = core::Redact(p.aiText);
  if (!p.source.empty()) o["source"] = core::Redact(p.source);
  if (!p.trText.empty()) o["result"] = core::Redact(p.trText);
  if (!p.trProvider.empty()) o["provider"] = p.trProvider;
  o["target_lang"] = s.TargetLang;
  o["model"] = reportModel(s);
  if (ocr) o["ocr"] = ocrJSON(*ocr);
  // Replacement keeps a report of badly encoded text instead of failing it.
  return escapeMarkup(o.dump(2, ' ', false, ojson::error_handler_t::replace));
}

core::Result<std::string> saveReport(Quillsnap& app) {
  if (!app.popup) return core::Fail("没有可以报告的取词");
  const PopupState& p = app.popup->state();
  // The settings are copied once, so the report names the model and target language as they were
  // at the moment of saving.
  const core::Settings s = app.snapshot().settings;
  const core::Time now = std::chrono::system_clock::now();
  const std::string dir = reportsDir(app) + "/" + folderName(now);
  if (auto st = privateDir(dir); !st) return core::Fail(st.error());

  // A recognition made for another capture says nothing about this one, and its picture may
  // show anything else that was on the screen.
  std::optional<platform::OCRDebug> ocr;
  // Only OCR captures look for a recognition, and only one newer than kReportOCRAge (120 s).
  if (p.capture.Method == "OCR" && app.ocr) ocr = app.ocr->LastOCR(kReportOCRAge);
  if (ocr && !recognitionOf(*ocr, p.capture)) ocr.reset();
  // A report earlier in the same second shares the folder: its picture must not pass for this
  // one's.
  const std::string png = ocr ? encodePng(ocr->Image) : std::string();
  // When there is no picture or its write fails, unlink removes any screenshot.png left in the
  // folder; a missing file is ignored.
  if (png.empty() || !core::writeFileAtomic(dir + "/screenshot.png", png, 0600))
    (void)::unlink((dir + "/screenshot.png").c_str());
  const std::string json = reportJSON(p, s, ocr ? &*ocr : nullptr, now);
  // A failed write of report.json fails the whole save; the folder is returned only after it is
  // written.
  if (auto st = core::writeFileAtomic(dir + "/report.json", json, 0600); !st) return core::Fail(st.error());
  core::Log("已保存反馈材料：{}", dir);
  return dir;
}

void reportProblem(Quillsnap& app) {
  if (!app.popup) return;
  auto res = saveReport(app);
  PopupState& p = app.popup->state();
  if (!res) {
    // The note puts the error's message after a fixed prefix.
    p.reportNote = fmt::format("{}：{}", "没存下来", res.error().Message());
  } else {
    p.reportNote = "已保存这次的截图和识别结果，可以连同问题描述发给开发者";
    // A file manager that cannot be opened is only logged; the note still reports the save.
    if (auto st = app.host().revealFile(*res); !st)
      core::Warn("打开文件管理器失败：{}", st.error().Message());
  }
  // Called on both paths, after reportNote is set.
  app.popup->changed();
}

void openReportsFolder(Quillsnap& app) {
  const std::string dir = reportsDir(app);
  // The folder and any missing parents are made first, so there is always something to open.
  if (auto st = privateDir(dir); !st) {
    core::Warn("创建反馈材料文件夹失败：{}", st.error().Message());
    return;
  }
  if (auto st = app.host().revealFolder(dir); !st) core::Warn("打开文件管理器失败：{}", st.error().Message());
}

void wireReportEntry(Quillsnap& a) {
  // The handler holds `a` by reference, so the app must outlive the popup's onReport.
  if (a.popup) a.popup->state().onReport = [&a] { reportProblem(a); };
}

}  // namespace qs::app
