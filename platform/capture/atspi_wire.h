// What the program and its accessibility reader say to each other over their socket: frames of
// a type byte, a 32-bit length and the bytes. Pure but for the socket calls; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/text/capture.h"
#include "platform/screen/dpi.h"

namespace qs::platform {

// Frame types.
inline constexpr char kReaderReady = 'S';  // reader -> program: connected; or 'F' with the reason
inline constexpr char kReaderFailed = 'F';
inline constexpr char kCaptureAt = 'C';  // program -> reader: a physical point
inline constexpr char kIsWord = 'W';     // reader -> program: is this a word? ('Y' or 'N')
inline constexpr char kYes = 'Y';
inline constexpr char kNo = 'N';
inline constexpr char kCaptured = 'R';  // reader -> program: the capture's result
inline constexpr char kBusLost = 'L';   // reader -> program: its bus is gone; it ends

struct Frame {
  char Type = 0;
  std::string Body;
};

// Never raises SIGPIPE; false when the other side is gone.
bool WriteFrame(int fd, char type, std::string_view body = {});
// Waits at most timeoutMs for the whole frame; false on a closed socket, a timeout or a frame
// longer than any capture.
bool ReadFrame(int fd, Frame& f, int timeoutMs);

// A capture read by the reader, its word box still in physical pixels (the program converts it,
// since only it knows the screens' scale).
struct ReaderCapture {
  core::Result<core::Capture> Capture;
  std::optional<PxRect> WordPx;
};
std::string EncodeCapture(const ReaderCapture& c);
std::optional<ReaderCapture> DecodeCapture(std::string_view body);

std::string EncodePoint(PxPoint p);
std::optional<PxPoint> DecodePoint(std::string_view body);

}  // namespace qs::platform
