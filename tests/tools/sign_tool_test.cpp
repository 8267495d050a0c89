// valdera-sign end to end: keys made and read, packages signed in place and checked, as a publisher runs it.
#include "tests/install/signature_cases.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>

namespace {

using namespace signaturetest;
namespace fs = std::filesystem;

std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

class SignToolTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        temporary_ = new testsupport::TemporaryFolder("valdera-sign-test");
        folder_ = &temporary_->Path();
        ASSERT_EQ(Run("keygen " + Quoted(*folder_ / "publisher")), 0) << Err();
        ASSERT_EQ(Run("keygen " + Quoted(*folder_ / "stranger")), 0) << Err();
    }
    static void TearDownTestSuite() {
        delete temporary_;
        temporary_ = nullptr;
        folder_ = nullptr;
    }

    // Runs the tool with arguments; returns its exit code, with standard output and error kept.
    static int Run(const std::string& arguments) {
        const std::string command = std::string(VALDERA_SIGN_PATH) + " " + arguments + " >" +
                                    Quoted(*folder_ / "stdout") + " 2>" + Quoted(*folder_ / "stderr") +
                                    " </dev/null";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static int RunShell(const std::string& command) {
        const int status =
            std::system(("cd " + Quoted(*folder_) + " && " + command + " >stdout 2>stderr").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static std::string Out() { return Contents(*folder_ / "stdout"); }
    static std::string Err() { return Contents(*folder_ / "stderr"); }

    // Signs `archive` with the tool under `name`: a file of that name, signed in place.
    static std::string SignWith(const std::string& key, const std::string& archive, const std::string& name) {
        const fs::path file = *folder_ / "signing" / name;
        fs::create_directories(file.parent_path());
        Write(file, archive);
        EXPECT_EQ(Run("sign --key " + Quoted(*folder_ / key / "publisher.pem") + " " + Quoted(file)), 0)
            << Err();
        return Contents(file);
    }

    static fs::path PublicKey() { return *folder_ / "publisher" / "publisher.pub.pem"; }

    static testsupport::TemporaryFolder* temporary_;
    static const fs::path* folder_; // temporary_'s
};
testsupport::TemporaryFolder* SignToolTest::temporary_ = nullptr;
const fs::path* SignToolTest::folder_ = nullptr;

TEST_F(SignToolTest, KeygenWritesAPairOnceWithThePrivateKeyForItsOwnerOnly) {
    const fs::path privateKey = *folder_ / "publisher" / "publisher.pem";
    struct stat facts;
    ASSERT_EQ(stat(privateKey.c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(PublicKey().c_str(), &facts), 0);
    EXPECT_NE(facts.st_mode & 0044, 0u) << "the public key is readable by others";
    EXPECT_TRUE(Contents(privateKey).starts_with("-----BEGIN PRIVATE KEY-----\n"));
    EXPECT_TRUE(Contents(PublicKey()).starts_with("-----BEGIN PUBLIC KEY-----\n"));
    EXPECT_EQ(
        RunShell(
            "openssl pkey -pubin -in publisher/publisher.pub.pem -noout -text | grep -q 'NIST CURVE: P-256'"),
        0);

    // A second keygen into the same folder loses nothing.
    const std::string before = Contents(privateKey);
    EXPECT_EQ(Run("keygen " + Quoted(*folder_ / "publisher")), 1);
    EXPECT_NE(Err().find("exists"), std::string::npos) << Err();
    EXPECT_EQ(Contents(privateKey), before);
}

TEST_F(SignToolTest, EveryCaseSignedAndCheckedByTheTool) {
    const auto cases =
        SignatureCases([](const std::string& archive,
                          const std::string& name) { return SignWith("publisher", archive, name); },
                       [](const std::string& archive, const std::string& name) {
                           return SignWith("stranger", archive, name);
                       });
    const fs::path checked = *folder_ / "checked";
    for (const SignatureCase& signatureCase : cases) {
        fs::remove_all(checked);
        fs::create_directories(checked);
        const fs::path file = checked / signatureCase.servedAs;
        Write(file, signatureCase.bytes);
        const int code = Run("verify --pubkey " + Quoted(PublicKey()) + " " + Quoted(file));
        const std::string reason = Err();
        Outcome outcome = Outcome::Good;
        if (reason.starts_with(file.string() + ": Missing signature")) outcome = Outcome::Missing;
        if (reason.starts_with(file.string() + ": Malformed signature")) outcome = Outcome::Malformed;
        if (reason.starts_with(file.string() + ": Wrong signature")) outcome = Outcome::Wrong;
        const auto& expected = signatureCase.expected;
        EXPECT_NE(std::find(expected.begin(), expected.end(), outcome), expected.end())
            << signatureCase.what << ": " << OutcomeName(outcome) << " " << reason;
        EXPECT_EQ(code, outcome == Outcome::Good ? 0 : 1) << signatureCase.what;
        EXPECT_EQ(reason.empty(), outcome == Outcome::Good) << signatureCase.what << ": " << reason;
    }
}

TEST_F(SignToolTest, SeveralPackagesAreEachReported) {
    const fs::path packages = *folder_ / "several";
    fs::create_directories(packages);
    const std::string archive = SampleArchive();
    for (const char* name : {"Cliente.zip", "Cliente2.zip", "Cliente3.zip"})
        Write(packages / name, archive);
    const fs::path pem = *folder_ / "publisher" / "publisher.pem";
    ASSERT_EQ(Run("sign --key " + Quoted(pem) + " " + Quoted(packages / "Cliente.zip") + " " +
                  Quoted(packages / "Cliente3.zip")),
              0)
        << Err();
    EXPECT_EQ(Run("verify --pubkey " + Quoted(PublicKey()) + " " + Quoted(packages / "Cliente.zip") + " " +
                  Quoted(packages / "Cliente2.zip") + " " + Quoted(packages / "Cliente3.zip")),
              1);
    EXPECT_EQ(Err(),
              (packages / "Cliente2.zip").string() +
                  ": Missing signature: the package does not end with the publisher's signature block\n");

    // Renamed, a package no longer verifies: the name is part of what was signed.
    fs::rename(packages / "Cliente3.zip", packages / "Cliente2.zip");
    EXPECT_EQ(Run("verify --pubkey " + Quoted(PublicKey()) + " " + Quoted(packages / "Cliente2.zip")), 1);
    EXPECT_EQ(Err(),
              (packages / "Cliente2.zip").string() +
                  ": Wrong signature: the package was not signed with the publisher's key under the name "
                  "\"Cliente2.zip\"\n");
}

TEST_F(SignToolTest, ASignedPackageStaysAnOrdinaryZipArchive) {
    const fs::path package = *folder_ / "ordinary" / "Cliente.zip";
    fs::create_directories(package.parent_path());
    Write(package, SampleArchive());
    ASSERT_EQ(Run("sign --key " + Quoted(*folder_ / "publisher" / "publisher.pem") + " " + Quoted(package)),
              0);
    EXPECT_EQ(RunShell("bsdtar -tf ordinary/Cliente.zip"), 0) << Err();
    EXPECT_EQ(Out(), "Jogar.exe\ndata/mapa.dat\nlogs/\n");
    EXPECT_EQ(RunShell("unzip -t ordinary/Cliente.zip"), 0) << Out();
    EXPECT_NE(Out().find("No errors detected"), std::string::npos) << Out();
    // The comment is the signature, as readable text.
    EXPECT_EQ(RunShell("unzip -z ordinary/Cliente.zip"), 0);
    EXPECT_NE(Out().find("\nvaldera-signature-v1 ME"), std::string::npos) << Out();
}

TEST_F(SignToolTest, StandardKeyFilesServe) {
    // SEC 1 ("EC PRIVATE KEY") and a key of another curve, as openssl writes them.
    ASSERT_EQ(RunShell("openssl ecparam -name prime256v1 -genkey -noout -out sec1.pem && "
                       "openssl pkey -in sec1.pem -pubout -out sec1.pub.pem && "
                       "openssl ecparam -name secp384r1 -genkey -noout -out p384.pem && "
                       "openssl pkey -in p384.pem -pubout -out p384.pub.pem"),
              0)
        << Err();
    ASSERT_TRUE(Contents(*folder_ / "sec1.pem").starts_with("-----BEGIN EC PRIVATE KEY-----"));
    const fs::path package = *folder_ / "keys" / "Cliente.zip";
    fs::create_directories(package.parent_path());
    Write(package, SampleArchive());
    EXPECT_EQ(Run("sign --key " + Quoted(*folder_ / "sec1.pem") + " " + Quoted(package)), 0) << Err();
    EXPECT_EQ(Run("verify --pubkey " + Quoted(*folder_ / "sec1.pub.pem") + " " + Quoted(package)), 0)
        << Err();

    const std::string signedBytes = Contents(package);
    for (const char* key : {"p384.pem", "sec1.pub.pem", "missing.pem"}) {
        EXPECT_EQ(Run("sign --key " + Quoted(*folder_ / key) + " " + Quoted(package)), 2) << key;
        EXPECT_TRUE(Err().starts_with("valdera-sign: ")) << Err();
    }
    for (const char* key : {"p384.pub.pem", "sec1.pem", "missing.pem"}) {
        EXPECT_EQ(Run("verify --pubkey " + Quoted(*folder_ / key) + " " + Quoted(package)), 2) << key;
        EXPECT_TRUE(Err().starts_with("valdera-sign: ")) << Err();
    }
    EXPECT_EQ(Contents(package), signedBytes) << "a key that cannot be used changes no package";
}

TEST_F(SignToolTest, WhatCannotBeSignedIsLeftAsItWas) {
    const fs::path folder = *folder_ / "unsignable";
    fs::create_directories(folder);
    Write(folder / "notes.txt", "not an archive");
    std::string followed = SampleArchive() + "trailing bytes";
    Write(folder / "followed.zip", followed);
    EXPECT_EQ(Run("sign --key " + Quoted(*folder_ / "publisher" / "publisher.pem") + " " +
                  Quoted(folder / "notes.txt") + " " + Quoted(folder / "followed.zip") + " " +
                  Quoted(folder / "missing.zip")),
              1);
    const std::string errors = Err();
    EXPECT_NE(errors.find((folder / "notes.txt").string() + ": Not a ZIP archive"), std::string::npos)
        << errors;
    EXPECT_NE(errors.find((folder / "followed.zip").string() + ": Not a ZIP archive"), std::string::npos)
        << errors;
    EXPECT_NE(errors.find((folder / "missing.zip").string() + ": Cannot open"), std::string::npos) << errors;
    EXPECT_EQ(Contents(folder / "notes.txt"), "not an archive");
    EXPECT_EQ(Contents(folder / "followed.zip"), followed);
}

TEST_F(SignToolTest, BadUsage) {
    for (const char* arguments :
         {"", "help", "keygen", "sign Cliente.zip", "sign --key k.pem", "verify --key k.pem x.zip",
          "verify --pubkey", "sign --key a.pem --key b.pem x.zip", "sign --key a.pem --force x.zip"}) {
        EXPECT_EQ(Run(arguments), 2) << arguments;
        EXPECT_TRUE(Err().starts_with("usage: valdera-sign")) << arguments;
    }
}

} // namespace
