// Feeds arbitrary bytes to the catalogue decoder: whatever it gives can be installed, and
// encoding it reads back the same rows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base/log.h"
#include "core/dict/dict_catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    qs::core::SetLogSink([](std::string_view) {});
    return true;
  }();
  (void)quiet;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto rows = qs::core::DecodeDictCatalog(in);
  if (!rows) return 0;
  for (const auto& row : *rows) {
    if (!qs::core::UninstallableReason(row).empty()) std::abort();
  }
  auto back = qs::core::DecodeDictCatalog(qs::core::EncodeDictCatalog(*rows));
  if (!back || *back != *rows) std::abort();
  return 0;
}
