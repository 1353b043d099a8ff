// The accessibility reader: a process of its own that holds the one connection to the
// accessibility bus that libatspi allows (the library cannot be started again once connected,
// and stops its process when the bus is gone). The program starts one while the bus is up and
// a new one when the bus comes back.
#pragma once

namespace qs::platform {

// The reader's loop over the socket fd: says whether it connected, then answers each capture
// request until the program goes (0) or the bus does (3). 2 when it could not connect.
int RunAtspiReader(int fd);

}  // namespace qs::platform
