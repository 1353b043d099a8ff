#include "core/base/heap.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace qs::core {
namespace {

// The heaps the allocator has made so far, from its own report.
int heaps() {
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  if (!f) return -1;
  malloc_info(0, f);
  std::fclose(f);
  int n = 0;
  for (std::string s(text, size); s.find("<heap nr=") != std::string::npos; ++n)
    s.erase(0, s.find("<heap nr=") + 1);
  std::free(text);
  return n;
}

TEST(HeapPolicy, ManyThreadsAllocatingAtOnceShareTwoHeaps) {
  // A fresh process: heaps are never given back, so those of earlier tests would count.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SetHeapPolicy();
        constexpr int kThreads = 8;
        std::barrier all(kThreads);
        std::vector<std::thread> ts;
        for (int i = 0; i < kThreads; ++i)
          ts.emplace_back([&] {
            std::vector<void*> held;
            for (int k = 0; k < 64; ++k) held.push_back(std::malloc(1024));
            all.arrive_and_wait();  // every thread holds its blocks at the same time
            for (void* p : held) std::free(p);
          });
        for (auto& t : ts) t.join();
        const int n = heaps();
        std::fprintf(stderr, "heaps: %d\n", n);
        std::_Exit(n >= 1 && n <= 2 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "heaps: [12]\n");
}

}  // namespace
}  // namespace qs::core
