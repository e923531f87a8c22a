// Signed archives: a publisher signs the archive executable after mksfx
// built it, which appends a certificate table that the PE header accounts
// for behind the ZIP. --list and --test read the ZIP in front of it; a stub
// signed before mksfx is refused (its length no longer is its set-up
// offset). The signing uses a throw-away self-signed certificate made here.
#include "tests/mksfx/mksfx_harness.h"

namespace mksfxtest {
namespace {

#ifndef ARCHIVE_WIN32_STUB_PATH
#define ARCHIVE_WIN32_STUB_PATH ""
#endif

class MksfxSigningTest : public ScratchTest {
  protected:
    void SetUp() override {
        ScratchTest::SetUp();
        if (!fs::exists(ARCHIVE_WIN32_STUB_PATH)) GTEST_SKIP() << "this build has not made the Windows stub";
        const Result key = RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem",
                                       "-out", "cert.pem", "-days", "1", "-subj", "/CN=Throw-away signer"},
                                      root);
        ASSERT_EQ(key.status, 0) << key.err;
    }
    Result Sign(const std::string& in, const std::string& out) const {
        return RunProgram({"osslsigncode", "sign", "-certs", "cert.pem", "-key", "key.pem", "-in", in, "-out", out},
                          root);
    }
};

TEST_F(MksfxSigningTest, SignedArchiveListsAndTestsWhole) {
    WriteFile(Path("in/readme.txt"), Bytes(5000, 'r'));
    WriteFile(Path("in/docs/a.txt"), "a");
    ASSERT_EQ(Mksfx({"--stub", ARCHIVE_WIN32_STUB_PATH, "--title", "Signed", "-o", "setup.exe", "in"}).status, 0);
    const Result signature = Sign("setup.exe", "signed.exe");
    ASSERT_EQ(signature.status, 0) << signature.out << signature.err;
    ASSERT_GT(fs::file_size(Path("signed.exe")), fs::file_size(Path("setup.exe")));

    const Result listed = Mksfx({"--list", "signed.exe"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("Title:     Signed\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("Signed:    a certificate table of "), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("docs/a.txt"), std::string::npos) << listed.out;
    const Result tested = Mksfx({"--test", "signed.exe"});
    EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
    EXPECT_NE(tested.out.find("No errors detected in signed.exe (3 entries)."), std::string::npos) << tested.out;
    const Result unzip = RunProgram({"unzip", "-t", "signed.exe"}, root);
    EXPECT_EQ(unzip.status, 0) << unzip.out;
}

// A signed archive as INPUT: its ZIP and set-up block are taken, its
// signature (which would not fit the new executable) is left out with a word.
TEST_F(MksfxSigningTest, SignedArchiveAsInputGivesTheUnsignedOne) {
    WriteFile(Path("in/a.txt"), "a");
    ASSERT_EQ(Mksfx({"--stub", ARCHIVE_WIN32_STUB_PATH, "--title", "Signed", "-o", "setup.exe", "in"}).status, 0);
    ASSERT_EQ(Sign("setup.exe", "signed.exe").status, 0);
    const Result r = Mksfx({"--stub", ARCHIVE_WIN32_STUB_PATH, "-o", "again.exe", "signed.exe"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("mksfx: note: its signature (a certificate table of "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" bytes) is left out; sign the new archive"), std::string::npos) << r.err;
    EXPECT_TRUE(ReadFile(Path("again.exe")) == ReadFile(Path("setup.exe")));
}

// Signing first and building after cannot work: the signature would lie
// inside the executable, and its stub is longer than its set-up offset.
TEST_F(MksfxSigningTest, StubSignedBeforehandIsRefused) {
    fs::copy_file(ARCHIVE_WIN32_STUB_PATH, Path("stub.exe"));
    ASSERT_EQ(Sign("stub.exe", "signed-stub.exe").status, 0);
    fs::create_directories(Path("in"));
    const Result r = Mksfx({"--stub", "signed-stub.exe", "-o", "setup.exe", "in"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("does it already carry a payload?"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("setup.exe")));
}

}  // namespace
}  // namespace mksfxtest
