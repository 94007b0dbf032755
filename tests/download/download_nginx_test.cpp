// Parallel chunks against nginx over HTTPS with HTTP/2, as CDNs serve: every
// running chunk has a connection of its own.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "download_fixture.h"
#include "net/net_settings.h"
#include "support/loopback_port.h"
#include "support/test_certificates.h"

namespace launcher::testing {
namespace {

// nginx serving one folder over HTTPS with HTTP/2 on a port of its own, each
// answer at most `rate` bytes a second; its access log names each request's
// connection and when the request began and ended.
class Nginx {
 public:
  Nginx(const std::filesystem::path& dir, const std::string& rate) : dir_(dir), port_(free_port()) {
    std::filesystem::create_directories(dir_ / "www");
    const TestCertificates& certs = test_certificates();
    std::ofstream(dir_ / "nginx.conf")
        // As root, the workers would read the test's private folder as nobody.
        << (::geteuid() == 0 ? "user root;\n" : "") << "daemon off;\nworker_processes 1;\npid "
        << (dir_ / "nginx.pid").string() << ";\n"
        << "error_log " << (dir_ / "error.log").string() << ";\n"
        << "events { worker_connections 64; }\n"
        << "http {\n"
        << "  log_format conn '$connection $msec $request_time $status';\n"
        << "  access_log " << access_log().string() << " conn;\n"
        << "  server {\n"
        << "    listen 127.0.0.1:" << port_ << " ssl http2;\n"
        << "    ssl_certificate " << certs.cert_file.string() << ";\n"
        << "    ssl_certificate_key " << certs.key_file.string() << ";\n"
        << "    root " << (dir_ / "www").string() << ";\n"
        << "    limit_rate " << rate
        << ";\n"
        // A loaded sanitizer build's TLS handshakes may take longer than
        // nginx's default of 60 s for a request's head.
        << "    client_header_timeout 300s;\n"
        << "  }\n"
        << "}\n";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execlp("nginx", "nginx", "-p", dir_.c_str(), "-e", (dir_ / "error.log").c_str(), "-c",
               (dir_ / "nginx.conf").c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!accepts(port_) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  }
  ~Nginx() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  bool running() const { return pid_ > 0 && accepts(port_); }
  std::string url(const std::string& name) const { return "https://127.0.0.1:" + std::to_string(port_) + "/" + name; }
  std::filesystem::path www() const { return dir_ / "www"; }
  std::filesystem::path access_log() const { return dir_ / "access.log"; }

 private:
  std::filesystem::path dir_;
  int port_;
  pid_t pid_ = -1;
};

struct Request {
  double start;
  double end;
};

class DownloadNginxTest : public DownloadTest {
 protected:
  void SetUp() override { net::set_extra_ca_file(test_certificates().ca_file.string()); }
  void TearDown() override { net::set_extra_ca_file(""); }
};

TEST_F(DownloadNginxTest, EachRunningChunkHasAConnectionOfItsOwnOverHttp2) {
  if (::system("nginx -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "no nginx here";
  Nginx nginx(dir.path() / "nginx", "24m");
  ASSERT_TRUE(nginx.running()) << read_file(dir.path() / "nginx" / "error.log");
  // Twelve chunks: the later ones start while the first eight still run.
  const std::string package = make_package(11 * download::CHUNK_SIZE + 1000);
  std::ofstream(nginx.www() / "game.zip", std::ios::binary) << package;
  configure(nginx.url("game.zip"), sha256_hex(package));

  auto started = start();
  ASSERT_TRUE(started.ok()) << started.error() << "\n" << read_file(dir.path() / "nginx" / "error.log");
  ASSERT_EQ(wait_end(), "download://complete") << error_text();
  EXPECT_TRUE(read_file(zip_path()) == package);

  // Requests of one connection never overlap in time. nginx writes the log line
  // at the end of each request: wait for all of them.
  std::map<std::string, std::vector<Request>> by_connection;
  std::size_t gets = 0;
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < until) {
    by_connection.clear();
    gets = 0;
    std::istringstream lines(read_file(nginx.access_log()));
    std::string connection;
    double end = 0, took = 0;
    int status = 0;
    while (lines >> connection >> end >> took >> status) {
      if (status != 206) continue;
      by_connection[connection].push_back({end - took, end});
      ++gets;
    }
    if (gets >= 12) break;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(gets, 12u) << read_file(nginx.access_log());
  EXPECT_GE(by_connection.size(), 8u);
  for (auto& [connection, requests] : by_connection) {
    std::sort(requests.begin(), requests.end(), [](const Request& a, const Request& b) { return a.start < b.start; });
    for (std::size_t i = 1; i < requests.size(); ++i) {
      EXPECT_GE(requests[i].start + 0.01, requests[i - 1].end)
          << "two chunks at once on connection " << connection << "\n"
          << read_file(nginx.access_log());
    }
  }
}

}  // namespace
}  // namespace launcher::testing
