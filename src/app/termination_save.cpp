#include "app/termination_save.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <thread>

#include "download/download_context.h"

namespace launcher::app {
namespace {

int wake_pipe[2] = {-1, -1};

// Runs on whichever thread took the signal: only wakes the saving thread.
void on_terminate(int) {
  const int saved_errno = errno;
  const char byte = 1;
  (void)::write(wake_pipe[1], &byte, 1);
  errno = saved_errno;
}

}  // namespace

void save_download_on_termination(const AppState& state) {
  static std::once_flag installed;
  std::call_once(installed, [slot = state.active_download] {
    if (::pipe2(wake_pipe, O_CLOEXEC) != 0) return;
    std::thread([slot] {
      char byte = 0;
      while (::read(wake_pipe[0], &byte, 1) < 0 && errno == EINTR) {
      }
      (void)download::save_active_download(*slot);
      // Not fflush(nullptr): a thread blocked reading standard input holds its lock.
      std::fflush(stdout);
      std::fflush(stderr);
      ::signal(SIGTERM, SIG_DFL);
      ::kill(::getpid(), SIGTERM);
    }).detach();
    struct sigaction action {};
    action.sa_handler = on_terminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
  });
}

}  // namespace launcher::app
