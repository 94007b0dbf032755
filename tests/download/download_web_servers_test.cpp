// Downloads from Apache and lighttpd as Debian ships them, over HTTPS with
// HTTP/2, configured the way sites often are: HEAD refused, a few requests per
// connection, a rate limit per connection; and restarted while chunks run.
// Each case is skipped when its server (or a module it needs) is not installed.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "download_fixture.h"
#include "net/net_settings.h"
#include "support/loopback_port.h"
#include "support/test_certificates.h"

namespace launcher::testing {
namespace {

constexpr std::size_t kPackageSize = 20'000'000;  // chunks of 8388608, 8388608, 3222784
constexpr int kKiBPerSecond = 4096;               // per connection: each chunk takes a second or two

enum class Server { Apache, Lighttpd };

std::string name_of(const ::testing::TestParamInfo<Server>& info) {
  return info.param == Server::Apache ? "Apache" : "Lighttpd";
}

void PrintTo(Server s, std::ostream* out) { *out << (s == Server::Apache ? "Apache" : "lighttpd"); }

constexpr const char* kApacheModules = "/usr/lib/apache2/modules";

// What is missing to run this server here; empty when nothing is.
std::string missing_for(Server server) {
  if (server == Server::Apache) {
    if (::system("apache2 -v >/dev/null 2>&1") != 0) return "no apache2 here";
    for (const char* module : {"mod_ssl.so", "mod_http2.so", "mod_ratelimit.so", "mod_env.so"}) {
      if (!std::filesystem::exists(std::filesystem::path(kApacheModules) / module)) return std::string("no ") + module;
    }
    return "";
  }
  if (::system("lighttpd -v >/dev/null 2>&1") != 0) return "no lighttpd here";
  if (!std::filesystem::exists("/usr/lib/lighttpd/mod_openssl.so")) return "no lighttpd-mod-openssl";
  return "";
}

std::string apache_config(const std::filesystem::path& dir, int port) {
  const TestCertificates& certs = test_certificates();
  std::ostringstream c;
  c << "ServerRoot " << dir.string() << "\nDefaultRuntimeDir " << dir.string() << "\nPidFile "
    << (dir / "server.pid").string() << "\nErrorLog " << (dir / "error.log").string() << "\n";
  for (const char* m : {"mpm_event", "authz_core", "ssl", "socache_shmcb", "http2", "ratelimit", "env"}) {
    c << "LoadModule " << m << "_module " << kApacheModules << "/mod_" << m << ".so\n";
  }
  // As root, the workers must be another user; they read www/ only.
  if (::geteuid() == 0) c << "User www-data\nGroup www-data\n";
  c << "Listen 127.0.0.1:" << port << "\nServerName 127.0.0.1\nProtocols h2 http/1.1\n"
    << "CustomLog " << (dir / "access.log").string() << " \"%m %H %>s\"\n"
    << "MaxKeepAliveRequests 3\nDocumentRoot " << (dir / "www").string() << "\n"
    << "<Directory " << (dir / "www").string() << ">\n  Require all granted\n"
    << "  <If \"%{REQUEST_METHOD} == 'HEAD'\">\n    Require all denied\n  </If>\n"
    << "  SetOutputFilter RATE_LIMIT\n  SetEnv rate-limit " << kKiBPerSecond << "\n</Directory>\n"
    << "SSLEngine on\nSSLCertificateFile " << certs.cert_file.string() << "\nSSLCertificateKeyFile "
    << certs.key_file.string() << "\n";
  return c.str();
}

std::string lighttpd_config(const std::filesystem::path& dir, int port) {
  const TestCertificates& certs = test_certificates();
  std::ostringstream c;
  c << "server.document-root = \"" << (dir / "www").string()
    << "\"\nserver.bind = \"127.0.0.1\"\nserver.port = " << port << "\nserver.errorlog = \""
    << (dir / "error.log").string() << "\"\n"
    << "server.modules = (\"mod_openssl\", \"mod_access\", \"mod_accesslog\")\n"
    << "accesslog.filename = \"" << (dir / "access.log").string() << "\"\naccesslog.format = \"%m %H %s\"\n"
    << "server.max-keep-alive-requests = 3\nconnection.kbytes-per-second = " << kKiBPerSecond << "\n"
    << "$HTTP[\"request-method\"] == \"HEAD\" { url.access-deny = (\"\") }\n"
    << "ssl.engine = \"enable\"\nssl.pemfile = \"" << certs.cert_file.string() << "\"\nssl.privkey = \""
    << certs.key_file.string() << "\"\n";
  return c.str();
}

// One server in the foreground as a child process, serving dir/www on a port of its own.
class WebServer {
 public:
  WebServer(Server kind, const std::filesystem::path& dir) : kind_(kind), dir_(dir), port_(free_port()) {
    std::filesystem::create_directories(dir_ / "www");
    std::ofstream(dir_ / "server.conf") << (kind_ == Server::Apache ? apache_config(dir_, port_)
                                                                    : lighttpd_config(dir_, port_));
    start();
  }
  ~WebServer() { stop(); }

  // Every connection is cut: Apache ends its workers and starts new ones, lighttpd
  // ends and starts again. The server is back when this returns.
  void restart() {
    if (kind_ == Server::Apache) {
      ::kill(pid_, SIGHUP);
    } else {
      stop();
      start();
    }
    wait_until_accepting();
  }

  bool running() const { return pid_ > 0 && accepts(port_); }
  std::string url(const std::string& name) const { return "https://127.0.0.1:" + std::to_string(port_) + "/" + name; }
  std::filesystem::path www() const { return dir_ / "www"; }
  std::string log(const char* name) const { return read_file(dir_ / name); }

 private:
  void start() {
    const std::string conf = (dir_ / "server.conf").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      if (kind_ == Server::Apache) {
        ::execlp("apache2", "apache2", "-f", conf.c_str(), "-DFOREGROUND", static_cast<char*>(nullptr));
      } else {
        ::execlp("lighttpd", "lighttpd", "-D", "-f", conf.c_str(), static_cast<char*>(nullptr));
      }
      ::_exit(127);
    }
    wait_until_accepting();
  }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  void wait_until_accepting() const {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!accepts(port_) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  }

  Server kind_;
  std::filesystem::path dir_;
  int port_;
  pid_t pid_ = -1;
};

class DownloadWebServerTest : public DownloadTest, public ::testing::WithParamInterface<Server> {
 protected:
  void SetUp() override { net::set_extra_ca_file(test_certificates().ca_file.string()); }
  void TearDown() override { net::set_extra_ca_file(""); }
};

TEST_P(DownloadWebServerTest, FinishesOverHttp2ThoughHeadIsRefusedAndTheServerRestarts) {
  if (std::string missing = missing_for(GetParam()); !missing.empty()) GTEST_SKIP() << missing;
  // Apache's workers run as another user when the test runs as root.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
  WebServer server(GetParam(), dir.path() / "server");
  ASSERT_TRUE(server.running()) << server.log("error.log");
  const std::string package = make_package(kPackageSize);
  std::ofstream(server.www() / "game.zip", std::ios::binary) << package;
  std::filesystem::permissions(server.www() / "game.zip", std::filesystem::perms::others_read,
                               std::filesystem::perm_options::add);
  configure(server.url("game.zip"), sha256_hex(package));

  auto started = start();
  ASSERT_TRUE(started.ok()) << started.error() << "\n" << server.log("error.log");
  ASSERT_TRUE(wait_downloaded(2'000'000)) << server.log("error.log");
  server.restart();
  ASSERT_EQ(wait_end(60s), "download://complete") << error_text() << "\n" << server.log("error.log");
  EXPECT_TRUE(read_file(zip_path()) == package) << "game.zip differs from the package";

  const std::string log = server.log("access.log");
  EXPECT_NE(log.find("HEAD HTTP/2.0 403"), std::string::npos) << log;
  EXPECT_NE(log.find("GET HTTP/2.0 206"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Servers, DownloadWebServerTest, ::testing::Values(Server::Apache, Server::Lighttpd), name_of);

}  // namespace
}  // namespace launcher::testing
