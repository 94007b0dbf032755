#pragma once
// A throwaway certificate authority and a server certificate for 127.0.0.1 and
// localhost, made when the tests run (nothing the product trusts is committed).

#include <filesystem>

namespace launcher::testing {

struct TestCertificates {
  std::filesystem::path ca_file;    // PEM: the CA certificate, for --ca-file
  std::filesystem::path cert_file;  // PEM: the server certificate, signed by the CA
  std::filesystem::path key_file;   // PEM: the server's private key
};

// Made once per test process, in a folder removed at exit.
const TestCertificates& test_certificates();

}  // namespace launcher::testing
