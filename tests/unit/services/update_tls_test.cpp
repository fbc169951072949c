// Copyright Tolvaro. The update requests' TLS database: which server chains it trusts, given the
// authorities of a file and of directories, with certificates the test makes with openssl, both
// verified directly and through a real HTTPS server on 127.0.0.1.
#include "platform/updater/tls_database.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/updater/checker.h"
#include "service_support.h"
#include "support.h"
#include "update_support.h"

namespace {

using namespace platform::updater;
using platform::GObjectPtr;
using test_support::TempDir;

// A small PKI: the trusted root R; an old root O that nobody trusts and that cross-signed R
// (Rx: R's name and key, issued by O), as roots that replace older ones are; the intermediate
// I under R; and leaves for 127.0.0.1 under I: one for servers, one for clients only, one
// expired; a leaf "issued" by the server leaf, which is no authority; and a self-signed
// certificate that takes the root's name.
class Pki {
 public:
  Pki() {
    // In the raw string \n reaches the shell's printf unchanged. S has the root's name but a key
    // of its own, while Rx is made from R's own key. A lifetime of -1 days makes a certificate
    // that has already expired. `hashed` holds R under the name openssl rehash gives it, so it can
    // be looked up as a certificate directory.
    const std::string script = R"(set -e
cd ")" + dir_.path() + R"("
ec="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign\n' > ca.ext
root() { openssl req -x509 $ec -keyout $1.key -out $1.pem -days 2 -subj /CN=$2 \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign; }
root R Root-R
root O Old-O
root S Root-R
openssl req -new -key R.key -subj /CN=Root-R -out Rx.csr
openssl x509 -req -in Rx.csr -CA O.pem -CAkey O.key -CAcreateserial -days 2 -extfile ca.ext -out Rx.pem
openssl req $ec -keyout I.key -out I.csr -subj /CN=Inter-I
openssl x509 -req -in I.csr -CA R.pem -CAkey R.key -CAcreateserial -days 2 -extfile ca.ext -out I.pem
leaf() {
  printf "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n$4" > $1.ext
  openssl req $ec -keyout $1.key -out $1.csr -subj /CN=127.0.0.1
  openssl x509 -req -in $1.csr -CA $2.pem -CAkey $2.key -CAcreateserial -days $3 -extfile $1.ext -out $1.pem
}
leaf server I 2 "extendedKeyUsage=serverAuth\n"
leaf client I 2 "extendedKeyUsage=clientAuth\n"
leaf expired I -1 ""
leaf forged server 2 ""
mkdir empty hashed
cp R.pem hashed/ && openssl rehash hashed
)";
    // The parentheses make one subshell of the script, so the redirection covers all of its
    // output. set -e ends it at a failing command, which leaves ok_ false.
    ok_ = std::system(("(" + script + ") >/dev/null 2>&1").c_str()) == 0;
  }
  bool ok() const { return ok_; }
  std::string operator/(const std::string& name) const { return dir_ / name; }
  // The certificates as a server sends them, leaf first.
  std::string chain(const std::vector<std::string>& names) const {
    // The order is the caller's: each certificate should be followed by its issuer. A name without
    // a file makes value() throw, which fails the test.
    std::string pem;
    for (const auto& name : names) pem += test_support::read_file(dir_ / (name + ".pem")).value();
    return pem;
  }

 private:
  TempDir dir_;
  bool ok_ = false;
};

GObjectPtr<GTlsDatabase> load(const TlsFiles& files) {
  // The outer optional tells "not called back yet" from "called back with a null database"; the
  // pointer alone could not.
  std::optional<GObjectPtr<GTlsDatabase>> loaded;
  load_tls_database(files, nullptr,
                    [&loaded](GObjectPtr<GTlsDatabase> database) { loaded = database; });
  // The result arrives through a callback, so the main loop has to run until it is there. If it
  // never comes, the function returns null and the callers' ASSERT_TRUE stops the test.
  EXPECT_TRUE(test_support::pump_until([&] { return loaded.has_value(); }));
  return loaded.value_or(nullptr);
}

// The database's verdict on the chain for a server at `host`.
GTlsCertificateFlags verdict(GTlsDatabase* database, const std::string& pem,
                             const char* host = "127.0.0.1") {
  // A length of -1 makes GLib read up to the terminating NUL. The result is the first certificate,
  // with those after it attached as its issuers when each issued the one before, so the leaf has
  // to come first.
  auto chain =
      GObjectPtr<GTlsCertificate>::adopt(g_tls_certificate_new_from_pem(pem.c_str(), -1, nullptr));
  EXPECT_TRUE(chain) << "the test's chain does not read";
  // An unreadable chain must not look trusted, so a flag other than 0 is returned.
  if (!chain) return G_TLS_CERTIFICATE_GENERIC_ERROR;
  auto identity = GObjectPtr<GSocketConnectable>::adopt(g_network_address_new(host, 443));
  // A result of 0 means trusted; otherwise the flags name the faults. The purpose asks for a
  // server's certificate, which rules out the clients-only leaf, and the identity is the host that
  // the leaf must name.
  return g_tls_database_verify_chain(database, chain.get(),
                                     G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity.get(),
                                     nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, nullptr);
}

class UpdateTlsTest : public ::testing::Test {
 protected:
  // Making the certificates takes many openssl runs, so the tests of the suite share one set.
  static void SetUpTestSuite() { pki_ = new Pki(); }
  static void TearDownTestSuite() {
    delete pki_;
    pki_ = nullptr;
  }
  void SetUp() override {
    test_support::attach_main();
    // Being fatal in SetUp, this keeps the test body from running on missing certificates and
    // reporting misleading verdicts.
    ASSERT_TRUE(pki_->ok()) << "openssl could not make the test's certificates";
  }
  static Pki* pki_;
};

Pki* UpdateTlsTest::pki_ = nullptr;

TEST_F(UpdateTlsTest, OnlyAChainThatLeadsToATrustedAuthorityIsTrusted) {
  // R is the only authority. The empty directory is named explicitly so that no certificate of the
  // machine takes part.
  auto database = load(TlsFiles{*pki_ / "R.pem", *pki_ / "empty"});
  ASSERT_TRUE(database);
  struct Case {
    std::vector<std::string> chain;
    const char* host;
    bool trusted;
    const char* why;
  };
  // The first three rows reach R by different routes. With Rx the chain as sent leads on to O,
  // which is not trusted, so the database must stop at R, which has the same name and key. The
  // refused rows each break one condition, such as the host, the dates or the issuer's right to
  // issue.
  const Case cases[] = {
      {{"server", "I"}, "127.0.0.1", true, "leaf, intermediate, trusted root"},
      {{"server", "I", "R"}, "127.0.0.1", true, "the root sent along"},
      {{"server", "I", "Rx"}, "127.0.0.1", true, "the root cross-signed by an untrusted one"},
      {{"server", "I"}, "example.com", false, "another host's name"},
      {{"server"}, "127.0.0.1", false, "no intermediate: no path to the root"},
      {{"client", "I"}, "127.0.0.1", false, "a certificate for TLS clients only"},
      {{"expired", "I"}, "127.0.0.1", false, "an expired leaf"},
      {{"forged", "server", "I"}, "127.0.0.1", false, "issued by a leaf, which is no authority"},
      {{"S"}, "127.0.0.1", false, "self-signed under the root's name"},
      {{"I"}, "127.0.0.1", false, "the intermediate itself"},
  };
  for (const Case& c : cases) {
    const auto flags = verdict(database.get(), pki_->chain(c.chain), c.host);
    // Compares in both directions, so a wrongly accepted chain fails the test just as a wrongly
    // refused one does.
    EXPECT_EQ(flags == 0, c.trusted) << c.why << " (flags " << flags << ")";
  }
  // The table only asks whether there are flags at all; here the mismatch of the host must show up
  // as its own flag.
  EXPECT_NE(verdict(database.get(), pki_->chain({"server", "I"}), "example.com") &
                G_TLS_CERTIFICATE_BAD_IDENTITY,
            0)
      << "the name's fault is named";
}

TEST_F(UpdateTlsTest, TheFileAndTheDirectoriesAreReadAsTheVariablesNameThem) {
  // The root is left out of the chain, so the verdict depends on whether the database itself found
  // R in the file or the directories.
  const std::string good = pki_->chain({"server", "I"});
  // Begins like a PEM certificate but has no readable body and no end line, which sets it apart
  // from a file that is missing.
  test_support::write_file(*pki_ / "garbage.pem", "-----BEGIN CERTIFICATE-----\nnot base64\n");
  struct Case {
    std::string file, dirs;
    bool trusted;
    const char* why;
  };
  // `/` binds tighter than `+`, so the fourth row joins two whole paths with a colon, as
  // SSL_CERT_DIR lists them. Its first directory does not exist and must not keep the second from
  // being used.
  const Case cases[] = {
      {*pki_ / "R.pem", "", true, "the file alone"},
      {*pki_ / "missing.pem", *pki_ / "hashed", true, "a missing file, the directory alone"},
      {"", *pki_ / "hashed", true, "no file, the directory alone"},
      {"", *pki_ / "missing" + ":" + *pki_ / "hashed", true, "the second of two directories"},
      {"", "", false, "nothing trusted at all"},
      {*pki_ / "missing.pem", *pki_ / "empty", false, "nothing that can be read"},
      {*pki_ / "garbage.pem", *pki_ / "empty", false, "a file that does not read"},
      {*pki_ / "O.pem", *pki_ / "empty", false, "only a root that did not issue the chain"},
  };
  for (const Case& c : cases) {
    auto database = load(TlsFiles{c.file, c.dirs});
    // Finding no authority is not a failure to load: there must still be a database, and it then
    // refuses the chain.
    ASSERT_TRUE(database) << c.why;
    EXPECT_EQ(verdict(database.get(), good) == 0, c.trusted) << c.why;
  }
}

TEST(TlsFilesFromEnvironment, AnEmptyVariableNamesNothing) {
  // The variables are changed in a child process, so the other tests keep their environment.
  std::string report = test_support::run_in_child(
      [] {
        ::setenv("SSL_CERT_FILE", "", 1);
        ::setenv("SSL_CERT_DIR", "", 1);
        // Both variables are set but empty, and both fields must stay empty: an empty value does
        // not bring back the default.
        auto empty = TlsFiles::from_environment();
        ::unsetenv("SSL_CERT_FILE");
        ::setenv("SSL_CERT_DIR", "/a:/b", 1);
        // Here SSL_CERT_FILE is not set at all, so the default file is expected, while the
        // directory list comes through unsplit.
        auto listed = TlsFiles::from_environment();
        return "[" + empty.ca_file + "|" + empty.ca_path + "] [" + listed.ca_file + "|" +
               listed.ca_path + "]";
      },
      false);
  EXPECT_EQ(report, "[|] [/etc/ssl/certs/ca-certificates.crt|/a:/b]");
}

// The same rules through the update check's real HTTPS client.
TEST_F(UpdateTlsTest, TheCheckTrustsWhatTheDatabaseTrusts) {
  struct Case {
    std::vector<std::string> chain;
    // The server needs the private key that belongs to the first certificate of the chain, so each
    // case names it too.
    std::string key;
    bool trusted;
    const char* why;
  };
  const Case cases[] = {
      {{"server", "I", "Rx"}, "server", true, "a chain with a cross-signed root"},
      {{"client", "I"}, "client", false, "a certificate for TLS clients only"},
  };
  for (const Case& c : cases) {
    // The chain and key are arguments of the server's start, so every case gets its own server and
    // directory.
    TempDir served;
    test_support::write_file(served / "chain.pem", pki_->chain(c.chain));
    ::mkdir((served / "docroot").c_str(), 0755);
    // Version 9.0.0 is above the 1.0.0 configured below, so with a trusted chain the check has a
    // complete manifest with a newer version to read.
    test_support::write_file(
        served / "docroot/m.json",
        R"({"version":"9.0.0","platforms":{"linux-x86_64":{"url":"https://d/p","signature":"s"}}})");
    test_support::Child server(
        {"/usr/bin/python3", TOLVARO_SOURCE_DIR "/tests/support/update_server.py",
         served / "chain.pem", *pki_ / (c.key + ".key"), served / "docroot"},
        {}, true);
    // The server prints its port as "PORT " and a number; substr(5) below cuts off those five
    // characters.
    std::string line = server.read_line();
    ASSERT_TRUE(line.starts_with("PORT ")) << "the HTTPS test server did not start";
    CheckerConfig config;
    config.endpoints.push_back(
        platform::url::parse("https://127.0.0.1:" + line.substr(5) + "/m.json").value());
    config.current_version = platform::semver::parse("1.0.0").value();
    // The same trust settings as in the direct test of the chains, so a different outcome here
    // would point to the HTTPS client and not to the database.
    config.tls = TlsFiles{*pki_ / "R.pem", *pki_ / "empty"};
    auto result = Checker::create(config)->check();
    // The manifest is the same in both cases and only chain and key differ, so success or failure
    // of the check shows whether the chain was trusted.
    EXPECT_EQ(result.ok(), c.trusted) << c.why << ": " << (result ? "trusted" : result.message());
  }
}

}  // namespace
