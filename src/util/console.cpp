#include "util/console.h"

#include <pthread.h>
#include <signal.h>

#include <ctime>

namespace launcher::util {

void write_console(std::FILE* stream, std::string_view text) {
  // A write into a pipe without a reader raises SIGPIPE in the writing thread.
  // It is held back for the write and, when the write raised it, taken away
  // again, so that only this write fails. A SIGPIPE that was already waiting
  // before is left alone.
  sigset_t broken_pipe, old_mask, waiting;
  sigemptyset(&broken_pipe);
  sigaddset(&broken_pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &broken_pipe, &old_mask);
  sigpending(&waiting);
  const bool was_waiting = sigismember(&waiting, SIGPIPE) == 1;

  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);

  if (!was_waiting) {
    const timespec no_wait{};
    while (sigtimedwait(&broken_pipe, nullptr, &no_wait) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
}

}  // namespace launcher::util
