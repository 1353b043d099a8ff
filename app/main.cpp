// The program's entry: the shell with every window that plugs into it.
#include <cstdlib>

#include "app/program/windows.h"
#include "core/heap.h"

int main(int argc, char** argv) {
  qs::core::SetHeapPolicy();
  // The recognition runtime calls its BLAS from one thread; told so before the library loads, it
  // starts no worker threads of its own (one per processor otherwise, idle for good). Set here,
  // before any thread that could read the environment exists.
  ::setenv("OPENBLAS_NUM_THREADS", "1", 0);
  qs::app::Hooks hooks;
  qs::app::InstallHooks(hooks);
  return qs::app::RunQuillsnap(argc, argv, std::move(hooks));
}
