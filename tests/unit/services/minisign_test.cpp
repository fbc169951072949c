// Copyright Tolvaro. minisign verification against signatures made by the minisign tool.
#include "platform/updater/minisign.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>

#include "platform/updater/service.h"
#include "service_support.h"
#include "support.h"

namespace {

using platform::minisign::parse_public_key;
using platform::minisign::verify;
using test_support::read_file;
using test_support::TempDir;

// A view without a copy, so the string must outlive its use. A temporary argument is fine within a
// single call expression, as it lives until the end of that expression.
std::span<const std::uint8_t> bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The standard alphabet with padding. sodium_base64_ENCODED_LEN counts a terminating NUL as well:
// for 3 bytes of text it gives 5, and the result keeps 4.
std::string base64(const std::string& text) {
  std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()),
                    text.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// Two key pairs and signatures of one file: prehashed (minisign's default) and legacy (-l).
class MinisignTest : public ::testing::Test {
 protected:
  // Runs the minisign tool once for the whole suite. -W makes keys without a password, so that no
  // prompt holds up the run. Signing needs a.key from the first command, and the && chain stops at
  // the first command that fails. The outcome goes into ok_, which SetUp checks for each test.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    const std::string d = dir_->path();
    test_support::write_file(d + "/package", std::string(100000, 'p') + "end");
    const std::string q = " >/dev/null 2>&1";
    ok_ = std::system(("minisign -G -W -p " + d + "/a.pub -s " + d + "/a.key" + q).c_str()) == 0 &&
          std::system(("minisign -G -W -p " + d + "/b.pub -s " + d + "/b.key" + q).c_str()) == 0 &&
          std::system(("minisign -S -s " + d + "/a.key -m " + d + "/package -x " + d +
                       "/prehashed.minisig -t 'release 1.1.0'" + q)
                          .c_str()) == 0 &&
          std::system(("minisign -S -l -s " + d + "/a.key -m " + d + "/package -x " + d +
                       "/legacy.minisig -t 'release 1.1.0'" + q)
                          .c_str()) == 0;
  }
  static void TearDownTestSuite() { delete dir_; }
  // A fatal failure in SetUp keeps the test body from running, so no test goes on to read key
  // files that were not made.
  void SetUp() override { ASSERT_TRUE(ok_) << "minisign could not make the test keys"; }

  static std::string file(const std::string& name) { return read_file(*dir_ / name).value(); }

  static TempDir* dir_;
  static bool ok_;
};

// A pointer, so that the directory is created by SetUpTestSuite and deleted by TearDownTestSuite,
// not during static initialisation and exit.
TempDir* MinisignTest::dir_ = nullptr;
bool MinisignTest::ok_ = false;

TEST_F(MinisignTest, PrehashedAndLegacySignaturesVerify) {
  std::string data = file("package");
  for (const char* sig : {"prehashed.minisig", "legacy.minisig"}) {
    EXPECT_TRUE(verify(file("a.pub"), bytes(data), file(sig)).ok()) << sig;
    // The forms an update server and the settings carry: the files' texts in base64.
    auto result = verify(base64(file("a.pub")), bytes(data), base64(file(sig)));
    EXPECT_TRUE(result.ok()) << sig << ": " << result.message();
  }
  // A signature file begins with "untrusted comment:", which shows that the first verify above got
  // plain text and the second one the encoded form. The padded base64 has a length divisible by 4.
  EXPECT_EQ(file("prehashed.minisig").substr(0, 2), "un");
  EXPECT_EQ(base64(file("prehashed.minisig")).size() % 4, 0u);
}

TEST_F(MinisignTest, TamperedDataOtherKeysAndTrustedCommentsAreRefused) {
  std::string data = file("package");
  std::string tampered = data;
  // Index 500 lies in the run of 100000 'p' characters, so exactly one byte changes and the length
  // stays the same.
  tampered[500] = 'q';
  for (const char* sig : {"prehashed.minisig", "legacy.minisig"}) {
    EXPECT_EQ(verify(file("a.pub"), bytes(tampered), file(sig)).message(),
              "signature verification failed")
        << sig;
    // The key ids are compared as well as the signature, so a wrong key gets a message of its own
    // and not the one for tampered data.
    auto other_key = verify(file("b.pub"), bytes(data), file(sig));
    ASSERT_FALSE(other_key.ok());
    EXPECT_TRUE(other_key.message().starts_with("the signature was made with another key (key id "))
        << other_key.message();
    std::string comment = file(sig);
    // Both texts are 13 characters long, so nothing but the trusted comment changes. The signature
    // of the data still matches, and the refusal has to come from the second signature, which
    // covers the comment.
    comment.replace(comment.find("release 1.1.0"), 13, "release 9.9.9");
    EXPECT_EQ(verify(file("a.pub"), bytes(data), comment).message(),
              "the trusted comment's signature does not verify")
        << sig;
  }
  auto key = parse_public_key(file("a.pub")).value();
  auto other = parse_public_key(file("b.pub")).value();
  // The first id is that of the signature, made with key a; the one after "expected" is that of
  // the key handed to verify, here b.
  std::string expected = "the signature was made with another key (key id " +
                         platform::minisign::key_id_text(key.key_id) + ", expected " +
                         platform::minisign::key_id_text(other.key_id) + ")";
  EXPECT_EQ(verify(other, bytes(data), file("prehashed.minisig")).message(), expected);
  // The id as minisign prints it in the key's comment line.
  EXPECT_NE(file("a.pub").find(platform::minisign::key_id_text(key.key_id)), std::string::npos);
}

TEST_F(MinisignTest, MalformedKeysAndSignaturesAreRefused) {
  std::string data = file("package");
  EXPECT_FALSE(parse_public_key("").ok());
  EXPECT_FALSE(parse_public_key("untrusted comment: x\nnot base64!").ok());
  // Both base64 layers decode here, but the key inside is the 5 bytes of "short", so it is the
  // length that must be refused.
  EXPECT_FALSE(parse_public_key(base64("untrusted comment: x\n" + base64("short"))).ok());
  EXPECT_TRUE(parse_public_key(file("a.pub").substr(file("a.pub").find('\n') + 1)).ok())
      << "the bare key line";
  std::string sig = file("prehashed.minisig");
  // The search starts at size - 2 to step over the final newline, so it finds the one before the
  // last line. The cut therefore removes the whole last line, the signature of the trusted
  // comment.
  EXPECT_FALSE(
      verify(file("a.pub"), bytes(data), sig.substr(0, sig.rfind('\n', sig.size() - 2))).ok());
  EXPECT_FALSE(verify(file("a.pub"), bytes(data), "").ok());
}

TEST_F(MinisignTest, TheUpdaterVerifiesWithTheKeyOfItsSettings) {
  auto app = test_support::make_app(platform::app::AppDescription{});
  platform::updater::UpdaterService service;
  // The setting holds the whole public key file in base64, comment line included, and the
  // signatures below are passed in the same form.
  ASSERT_TRUE(service.init(app, {{"pubkey", base64(file("a.pub"))}}).ok());
  std::string data = file("package");
  EXPECT_TRUE(service.verify(bytes(data), base64(file("prehashed.minisig"))).ok());
  EXPECT_FALSE(service.verify(bytes(data + "x"), base64(file("prehashed.minisig"))).ok());
}

}  // namespace
