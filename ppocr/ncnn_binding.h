// Binding of the inference library, loaded at run time by file name and bound by symbol name.
// A Net is used by one caller at a time (the engine's mutex); the library runs it on its own
// worker threads.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "core/base/error.h"

namespace qs::ppocr {

using core::Result;

inline constexpr const char* kNcnnLibraryFile = "libncnn.so";

// The pixel conversions the engine uses: RGBA -> BGR and BGRA -> BGR.
inline constexpr int kPixelRGBA2BGR = 0x20004;
inline constexpr int kPixelBGRA2BGR = 0x20005;

// The bound C functions, in the library's own signatures with opaque handles.
struct NcnnAPI {
  using Handle = void*;
  const char* (*version)();
  Handle (*optionCreate)();
  void (*optionDestroy)(Handle);
  void (*optionSetNumThreads)(Handle, int);
  void (*optionSetUseFP16Packed)(Handle, int);
  void (*optionSetUseFP16Storage)(Handle, int);
  void (*optionSetUseFP16Arith)(Handle, int);
  Handle (*netCreate)();
  void (*netDestroy)(Handle);
  void (*netSetOption)(Handle, Handle);
  int (*netLoadParam)(Handle, const char*);
  int (*netLoadModel)(Handle, const char*);
  Handle (*extractorCreate)(Handle);
  void (*extractorDestroy)(Handle);
  int (*extractorInput)(Handle, const char*, Handle);
  int (*extractorExtract)(Handle, const char*, Handle*);
  Handle (*matFromPixelsResize)(const unsigned char*, int, int, int, int, int, int, Handle);
  void (*matSubstractMeanNormalize)(Handle, const float*, const float*);
  void (*matDestroy)(Handle);
  int (*matGetW)(Handle);
  int (*matGetH)(Handle);
  int (*matGetC)(Handle);
  size_t (*matGetCstep)(Handle);
  void* (*matGetData)(Handle);
  // Optional (null when the library lacks it): gives the blocks kept for the next run back to
  // the system.
  void (*releaseBlocks)();
};

// Loads libDir/libncnn.so; the error is the loader's description.
Result<void*> OpenLibrary(const std::string& libDir);
// Binds all 24 functions; any missing symbol fails with "ncnn 缺少接口：…". The optional ones
// are bound when present.
Result<NcnnAPI> LoadAPI(void* library);

// One output of a run, read in place in the library's matrix, which goes with it: a full-display
// map is megabytes that need no second copy.
class NetOutput {
 public:
  NetOutput() = default;
  NetOutput(NetOutput&& o) noexcept { *this = std::move(o); }
  NetOutput& operator=(NetOutput&& o) noexcept;
  ~NetOutput();

  int W = 0, H = 0;
  float* Data = nullptr;  // W x H values in row order; null when empty; the holder may write them

 private:
  friend class Net;
  const NcnnAPI* api_ = nullptr;
  NcnnAPI::Handle mat_ = nullptr;
};

// One loaded network with the option object made for it.
class Net {
 public:
  Net() = default;
  Net(Net&& o) noexcept { *this = std::move(o); }
  Net& operator=(Net&& o) noexcept;
  ~Net() { Close(); }

  static Result<Net> Load(const NcnnAPI& api, const std::string& paramPath, const std::string& modelPath,
                          int threads);
  void Close();
  // Runs the network on an input matrix that stays the caller's.
  Result<NetOutput> Run(NcnnAPI::Handle input) const;
  // Runs it on an input matrix it takes: the matrix goes once the layers that read it have run.
  Result<NetOutput> RunTaking(NcnnAPI::Handle input) const;

 private:
  Result<NetOutput> Run(NcnnAPI::Handle input, bool take) const;

  const NcnnAPI* api_ = nullptr;
  NcnnAPI::Handle net_ = nullptr;
  NcnnAPI::Handle opt_ = nullptr;
};

}  // namespace qs::ppocr
