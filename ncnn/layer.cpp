/*
 * Finds layers by type name in the registry and decides whether a ranged job runs on the pool or
 * inline.
 */
#include "ncnn/layer.h"

#include <utility>

#include "ncnn/layer/registry.h"
#include "ncnn/thread_pool.h"

namespace ncnn {

std::unique_ptr<Layer> create_layer(std::string_view type) {
  for (const auto& entry : layer_registry()) {
    if (type == entry.type) return entry.create();
  }
  return nullptr;
}

int RunContext::threads() const {
  return pool ? pool->threads() : 1;
}

void parallel_for(const RunContext& ctx, int n, const std::function<void(int, int)>& fn, size_t work) {
  if (n <= 0) return;
  // The default work of SIZE_MAX always passes the size test, so only an explicit small count
  // forces inline.
  if (!ctx.pool || ctx.pool->threads() == 1 || work < 32768) {
    fn(0, n);
    return;
  }
  ctx.pool->parallel_for(n, fn);
}

}  // namespace ncnn
