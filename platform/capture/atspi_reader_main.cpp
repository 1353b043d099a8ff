// The accessibility reader process; the program starts it with its socket as standard input.
#include "platform/capture/atspi_reader.h"

int main() {
  return qs::platform::RunAtspiReader(0);
}
