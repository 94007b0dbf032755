#pragma once
// Ports on 127.0.0.1 for servers that tests start as child processes.

namespace launcher::testing {

// A port that was free on 127.0.0.1 a moment ago; 0 when none could be had.
int free_port();

// Whether something accepts connections on 127.0.0.1 at this port.
bool accepts(int port);

}  // namespace launcher::testing
