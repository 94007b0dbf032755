// A stand-in for a game: started with no arguments, it writes "launched.txt" in
// its working folder (the size of its own image, so that a test can tell two
// builds apart; the folder it runs in; what its standard output is; the
// descriptors above the standard three that it inherited), lets go of
// the standard handles and runs until it is ended, or at most 5 minutes (far
// longer than a test that needs it running takes on a loaded machine). With a file
// "ignore-sigterm" in its working folder it ignores SIGTERM, as a game that
// does not answer a polite close.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

int main() {
  if (access("ignore-sigterm", F_OK) == 0) signal(SIGTERM, SIG_IGN);
  struct stat self {};
  stat("/proc/self/exe", &self);
  char cwd[PATH_MAX] = "";
  if (getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = '\0';
  char out[PATH_MAX] = "";
  const ssize_t n = readlink("/proc/self/fd/1", out, sizeof out - 1);
  out[n > 0 ? n : 0] = '\0';
  std::string inherited;
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (const dirent* e = readdir(fds)) {
      const int fd = std::atoi(e->d_name);
      if (fd > 2 && fd != dirfd(fds)) inherited += std::string(inherited.empty() ? "" : " ") + e->d_name;
    }
    closedir(fds);
  }
  if (FILE* f = std::fopen("launched.txt.tmp", "w")) {
    std::fprintf(f, "%lld\n%s\n%s\n%s\n", static_cast<long long>(self.st_size), cwd, out, inherited.c_str());
    std::fclose(f);
    std::rename("launched.txt.tmp", "launched.txt");
  }
  int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  for (int i = 0; i < 3000; ++i) usleep(100 * 1000);
  return 0;
}
