// The accessibility bus as libatspi would find it, looked at without libatspi: libatspi stops
// the whole process when it cannot reach its bus.
#pragma once

#include <string>

namespace qs::platform {

// Where libatspi will look for the accessibility bus, in its own order: AT_SPI_BUS_ADDRESS, the
// root window's AT_SPI_BUS, the session bus's org.a11y.Bus. Empty when none. One thread at a time.
std::string A11yBusAddress();
// Opens the connection the root window's address is read through (at start: see
// OpenOwnDisplay); A11yBusAddress opens it otherwise.
void PrepareA11yBusAddress();

// Whether something accepts connections at one of the address's local sockets. Addresses of
// other transports are taken as they are: libatspi then finds out itself, without stopping.
bool Listening(const std::string& address);

// Turns the accessibility bus's switch on, saying so in the log when it was off.
void SetEnabledFlag();

}  // namespace qs::platform
