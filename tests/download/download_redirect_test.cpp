// Redirects of the size request and of the chunk requests: only true redirects
// are followed, and never from https to http.

#include <atomic>

#include "captured_stream.h"
#include "download_fixture.h"
#include "net/net_settings.h"
#include "support/test_certificates.h"
#include "support/test_http_server.h"
#include "util/http_status.h"

namespace launcher::testing {
namespace {

struct Redirect {
  int status;
  bool to_clear_text;  // else to "/elsewhere" on the same server, which serves the package
};

std::string name_of(const ::testing::TestParamInfo<Redirect>& info) {
  return std::to_string(info.param.status) + (info.param.to_clear_text ? "_to_http" : "_same_server");
}

void PrintTo(const Redirect& r, std::ostream* out) {
  *out << r.status << (r.to_clear_text ? " to http" : " to the same server");
}

// The package behind an HTTPS server whose answers the test scripts, and the
// same package in clear text at another port.
class DownloadRedirectTest : public DownloadTest, public ::testing::WithParamInterface<Redirect> {
 protected:
  void SetUp() override { net::set_extra_ca_file(test_certificates().ca_file.string()); }
  void TearDown() override { net::set_extra_ca_file(""); }

  // Answers requests of `method` on the package's path with the redirect under
  // test, the first `times` of them only (times < 0: all).
  void redirect(const std::string& method, int times) {
    const Redirect r = GetParam();
    const std::string location = r.to_clear_text ? clear_text.url() : "/elsewhere";
    secure.set_handler([this, r, location, method, times](const TestRequest& request) {
      const bool redirected =
          request.path == "/game.zip" && request.method == method && (times < 0 || redirects_sent.fetch_add(1) < times);
      if (!redirected) return TestReply::for_range(request, package);
      TestReply reply = TestReply::with_body(r.status, "");
      reply.headers.emplace_back("Location", location);
      return reply;
    });
    configure(secure.url("/game.zip"), sha256_hex(package));
  }

  std::size_t requests_elsewhere() const {
    std::size_t n = 0;
    for (const auto& request : secure.requests()) n += request.path == "/elsewhere" ? 1 : 0;
    return n;
  }

  std::string package = make_package(100'000);
  TestHttpServer secure;
  PackageServer& clear_text = serve(package);
  std::atomic<int> redirects_sent{0};
  CapturedStream err{STDERR_FILENO, dir.path() / "stderr.txt"};
};

TEST_P(DownloadRedirectTest, TheSizeRequestTakesTheRedirectAsItsAnswer) {
  redirect("HEAD", -1);

  auto answer = start();

  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "HTTP error: " + util::http_status_text(GetParam().status));
  EXPECT_EQ(secure.request_count(), 1u);
  EXPECT_TRUE(clear_text.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(zip_path()));
}

TEST_P(DownloadRedirectTest, AChunkRequestTakesTheRedirectAsAnHttpErrorAndIsTriedAgain) {
  redirect("GET", 1);

  ASSERT_TRUE(start().ok());

  ASSERT_EQ(wait_end(), "download://complete") << error_text();
  EXPECT_EQ(read_file(zip_path()), package);
  EXPECT_NE(err.text().find("⚠️ 分块下载失败（将稍后重试）: HTTP error: " +
                            util::http_status_text(GetParam().status) + "\n"),
            std::string::npos)
      << err.text();
  EXPECT_TRUE(clear_text.requests().empty());
  EXPECT_EQ(requests_elsewhere(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Refused, DownloadRedirectTest,
                         ::testing::Values(Redirect{302, true}, Redirect{307, true}, Redirect{300, false},
                                           Redirect{304, false}, Redirect{305, false}, Redirect{399, false}),
                         name_of);

}  // namespace
}  // namespace launcher::testing
