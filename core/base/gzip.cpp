/*
 * Compresses a whole buffer at the highest level with gzip framing, in a single deflate call.
 */
#include "core/base/gzip.h"

#include <zlib.h>

namespace qs::core {

Result<std::string> Gzip(std::string_view data) {
  z_stream zs{};
  // 15 window bits plus 16: a gzip header and trailer instead of zlib's.
  if (deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return Fail("压缩失败");
  std::string out;
  // deflateBound plus slack lets one Z_FINISH call finish the stream; if it cannot, rc is not
  // Z_STREAM_END and the call fails.
  out.resize(deflateBound(&zs, data.size()) + 64);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  // total_out is read before deflateEnd releases the stream.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) return Fail("压缩失败");
  return out;
}

}  // namespace qs::core
