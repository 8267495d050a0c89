// valdera-sign end to end: keys made and read, packages signed in place and checked, as a publisher runs it.
#include "install/trust/package_signature.h"
#include "install/trust/signature_format.h"
#include "tests/install/trust/signature_cases.h"
#include "tests/install/zip/zip_writer.h"
#include "tests/support/temporary_folder.h"
#include "tools/sign/publisher_keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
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

    // Signs `archive` with the tool for `signedFor`: a file of that name, signed in place. The tool signs for
    // this product only; for another, the library it is built on signs with the same key file.
    static std::string SignWith(const std::string& key, const std::string& archive,
                                const SignedFor& signedFor) {
        const fs::path pem = *folder_ / key / "publisher.pem";
        if (signedFor.product != kProductIdentifier) {
            PackageSigning signing(signedFor.name, signedFor.release, archive, archive.size(),
                                   signedFor.product);
            signing.Update(archive.data(), signing.KeptSize());
            return archive.substr(0, signing.KeptSize()) +
                   signing.Ending(SigningKey(pem).Sign(signing.Digest()));
        }
        const fs::path file = *folder_ / "signing" / signedFor.name;
        fs::create_directories(file.parent_path());
        Write(file, archive);
        EXPECT_EQ(Run("sign --key " + Quoted(pem) + " --release " + std::to_string(signedFor.release) + " " +
                      Quoted(file)),
                  0)
            << Err();
        return Contents(file);
    }
    static std::string Sign(const std::string& archive, const std::string& name) {
        return SignWith("publisher", archive, {.name = name});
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
                          const SignedFor& signedFor) { return SignWith("publisher", archive, signedFor); },
                       [](const std::string& archive, const SignedFor& signedFor) {
                           return SignWith("stranger", archive, signedFor);
                       });
    const fs::path checked = *folder_ / "checked";
    for (const SignatureCase& signatureCase : cases) {
        fs::remove_all(checked);
        fs::create_directories(checked);
        const fs::path file = checked / signatureCase.servedAs;
        Write(file, signatureCase.bytes);
        const int code = Run("verify --pubkey " + Quoted(PublicKey()) + " --minimum-release " +
                             std::to_string(kCaseMinimumRelease) + " " + Quoted(file));
        const std::string reason = Err();
        Outcome outcome = Outcome::Good;
        if (reason.starts_with(file.string() + ": Missing signature")) outcome = Outcome::Missing;
        if (reason.starts_with(file.string() + ": Malformed signature")) outcome = Outcome::Malformed;
        if (reason.starts_with(file.string() + ": Wrong signature")) outcome = Outcome::Wrong;
        if (reason.starts_with(file.string() + ": Wrong product")) outcome = Outcome::OtherProduct;
        if (reason.starts_with(file.string() + ": Old release")) outcome = Outcome::OldRelease;
        const auto& expected = signatureCase.expected;
        EXPECT_NE(std::find(expected.begin(), expected.end(), outcome), expected.end())
            << signatureCase.what << ": " << OutcomeName(outcome) << " " << reason;
        EXPECT_EQ(code, outcome == Outcome::Good ? 0 : 1) << signatureCase.what;
        EXPECT_EQ(reason.empty(), outcome == Outcome::Good) << signatureCase.what << ": " << reason;
    }
}

TEST_F(SignToolTest, EverySignatureIsLowS) {
    // Half of all ECDSA signatures come out with a high s: twelve in a row are low only by a chance of 1 in
    // 4096 unless the tool turns each high one into its twin.
    const std::string archive = SampleArchive();
    std::set<std::string> blocks;
    for (int round = 0; round < 12; ++round) {
        const std::string package = Sign(archive, "Cliente.zip");
        const std::string block = package.substr(package.size() - signature::kBlockSize);
        blocks.insert(block);
        // Which refuses a high s (the format's own tests show it).
        EXPECT_NO_THROW(signature::ReadBlock(block)) << "round " << round << ": " << block;
    }
    EXPECT_EQ(blocks.size(), 12u) << "each signing makes a new signature";
}

TEST_F(SignToolTest, SeveralPackagesAreEachReported) {
    const fs::path packages = *folder_ / "several";
    fs::create_directories(packages);
    const std::string archive = SampleArchive();
    for (const char* name : {"Cliente.zip", "Cliente2.zip", "Cliente3.zip"})
        Write(packages / name, archive);
    const fs::path pem = *folder_ / "publisher" / "publisher.pem";
    ASSERT_EQ(Run("sign --key " + Quoted(pem) + " --release 3 " + Quoted(packages / "Cliente.zip") + " " +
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

TEST_F(SignToolTest, VerifyChecksUnderTheNameThePackageWillBeServedAs) {
    // A package is checked under a name: the file's own, or the one given with --as. A name that no
    // installer asks for is worth a warning, whatever the outcome.
    const fs::path folder = *folder_ / "served";
    fs::create_directories(folder);
    const std::string archive = SampleArchive();
    Write(folder / "cliente.zip", Sign(archive, "cliente.zip"));
    Write(folder / "Cliente2.zip", Sign(archive, "Cliente2.zip"));
    Write(folder / "build-17.zip", Sign(archive, "Cliente2.zip"));
    const std::string warning = "is taken as \"";
    const struct {
        const char* file;
        const char* as;
        int code;
        bool warned;
        const char* reason; // at the start of the last line of standard error, after "FILE: "
    } cases[] = {
        {"cliente.zip", nullptr, 0, true, nullptr},
        {"Cliente2.zip", nullptr, 0, false, nullptr},
        {"build-17.zip", nullptr, 1, true, "Wrong signature"},
        {"build-17.zip", "Cliente2.zip", 0, false, nullptr},
        {"build-17.zip", "Cliente.zip", 1, false, "Wrong signature"},
        {"cliente.zip", "Cliente.zip", 1, false, "Wrong signature"},
        {"Cliente2.zip", "cliente2.zip", 1, true, "Wrong signature"},
    };
    for (const auto& c : cases) {
        const std::string as = c.as ? std::string(" --as ") + c.as : "";
        SCOPED_TRACE(std::string(c.file) + as);
        const fs::path file = folder / c.file;
        EXPECT_EQ(Run("verify --pubkey " + Quoted(PublicKey()) + as + " " + Quoted(file)), c.code);
        const std::string errors = Err();
        EXPECT_EQ(errors.find("valdera-sign: warning: " + file.string() + " " + warning) != std::string::npos,
                  c.warned)
            << errors;
        if (c.reason) {
            EXPECT_NE(("\n" + errors).find("\n" + file.string() + ": " + c.reason), std::string::npos)
                << errors;
        } else {
            EXPECT_EQ(errors.find(file.string() + ": "), std::string::npos) << errors;
        }
        if (c.warned) {
            EXPECT_NE(errors.find("Cliente.zip, Cliente2.zip, Cliente3.zip"), std::string::npos) << errors;
        }
    }
}

TEST_F(SignToolTest, SignRefusesAPrivateKeyOthersCanRead) {
    const fs::path folder = *folder_ / "modes";
    fs::create_directories(folder);
    const fs::path key = folder / "publisher.pem";
    fs::copy_file(*folder_ / "publisher" / "publisher.pem", key);
    const std::string archive = SampleArchive();
    const struct {
        mode_t mode;
        const char* option;
        int code;
    } cases[] = {
        {0600, "", 0},
        {0400, "", 0},
        {0640, "", 2},
        {0604, "", 2},
        {0644, "", 2},
        {0444, "", 2},
        {0620, "", 0}, // others may write it, which is another matter: they cannot learn it
        {0644, " --allow-readable-key", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.mode << c.option);
        ASSERT_EQ(chmod(key.c_str(), c.mode), 0);
        const fs::path package = folder / "Cliente.zip";
        Write(package, archive);
        EXPECT_EQ(Run("sign --key " + Quoted(key) + " --release 1" + c.option + " " + Quoted(package)),
                  c.code);
        if (c.code == 0) {
            EXPECT_EQ(Run("verify --pubkey " + Quoted(PublicKey()) + " " + Quoted(package)), 0) << Err();
        } else {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.mode));
            EXPECT_EQ(Err(), "valdera-sign: the private key \"" + key.string() +
                                 "\" can be read by others than its owner (mode " + mode +
                                 "): make it private (chmod 600), or sign with --allow-readable-key if it is "
                                 "kept safe otherwise\n");
            EXPECT_EQ(Contents(package), archive) << "nothing is signed";
        }
    }
}

TEST_F(SignToolTest, ASignedPackageStaysAnOrdinaryZipArchive) {
    const fs::path package = *folder_ / "ordinary" / "Cliente.zip";
    fs::create_directories(package.parent_path());
    Write(package, SampleArchive());
    ASSERT_EQ(Run("sign --key " + Quoted(*folder_ / "publisher" / "publisher.pem") + " --release 12 " +
                  Quoted(package)),
              0);
    EXPECT_EQ(RunShell("bsdtar -tf ordinary/Cliente.zip"), 0) << Err();
    EXPECT_EQ(Out(), "Jogar.exe\ndata/mapa.dat\nlogs/\n");
    EXPECT_EQ(RunShell("unzip -t ordinary/Cliente.zip"), 0) << Out();
    EXPECT_NE(Out().find("No errors detected"), std::string::npos) << Out();
    // The comment is the signature, as readable text.
    EXPECT_EQ(RunShell("unzip -z ordinary/Cliente.zip"), 0);
    EXPECT_NE(Out().find("\nvaldera-signature-v2 valdera-qx-client 12 ME"), std::string::npos) << Out();
}

TEST_F(SignToolTest, StandardKeyFilesServe) {
    // SEC 1 ("EC PRIVATE KEY") and a key of another curve, as openssl writes them.
    ASSERT_EQ(RunShell("openssl ecparam -name prime256v1 -genkey -noout -out sec1.pem && "
                       "openssl pkey -in sec1.pem -pubout -out sec1.pub.pem && "
                       "openssl ecparam -name secp384r1 -genkey -noout -out p384.pem && "
                       "openssl pkey -in p384.pem -pubout -out p384.pub.pem && chmod 600 sec1.pem p384.pem"),
              0)
        << Err();
    ASSERT_TRUE(Contents(*folder_ / "sec1.pem").starts_with("-----BEGIN EC PRIVATE KEY-----"));
    const fs::path package = *folder_ / "keys" / "Cliente.zip";
    fs::create_directories(package.parent_path());
    Write(package, SampleArchive());
    EXPECT_EQ(Run("sign --key " + Quoted(*folder_ / "sec1.pem") + " --release 1 " + Quoted(package)), 0)
        << Err();
    EXPECT_EQ(Run("verify --pubkey " + Quoted(*folder_ / "sec1.pub.pem") + " " + Quoted(package)), 0)
        << Err();

    const std::string signedBytes = Contents(package);
    for (const char* key : {"p384.pem", "sec1.pub.pem", "missing.pem"}) {
        EXPECT_EQ(Run("sign --key " + Quoted(*folder_ / key) + " --release 1 " + Quoted(package)), 2) << key;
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
    EXPECT_EQ(Run("sign --key " + Quoted(*folder_ / "publisher" / "publisher.pem") + " --release 1 " +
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

// The tool reads each package with the installer's own reader before signing it: what the installer would
// refuse is not signed and stays as it was, whether the reader refuses it before extracting or on the way.
TEST_F(SignToolTest, WhatTheInstallerWouldRefuseIsNotSigned) {
    using ziptest::Build;
    using ziptest::File;
    ziptest::Entry otherLocalName = File("Jogar.exe", "game");
    otherLocalName.localName = "Jogar.bak";
    ziptest::Entry badCrc = File("data/mapa.dat", "map");
    badCrc.crc = ziptest::Crc32("map") ^ 1;
    const struct {
        const char* what;
        std::string archive;
        std::string reason;
    } refused[] = {
        {"two archives joined",
         Build({File("Jogar.exe", "first", 0)}) + Build({File("Jogar.exe", "other", 0)}),
         "Invalid zip file: the central directory's 1 entries end at byte 99, not where the end record "
         "starts"},
        {"a local header naming another file", Build({otherLocalName}),
         "Entry \"Jogar.exe\": its local header and the central directory disagree on the name"},
        {"a name outside the install folder", Build({File("Jogar.exe", "game"), File("../evil.exe", "evil")}),
         "Entry \"../evil.exe\" would be extracted outside the target folder"},
        {"a method the installer cannot read", Build({File("Jogar.exe", "game"), File("data.bin", "x", 12)}),
         "Item not found"},
        {"damaged data", Build({File("Jogar.exe", "game"), badCrc}), "CRC-32 mismatch"},
    };
    const fs::path package = *folder_ / "refused" / "Cliente.zip";
    fs::create_directories(package.parent_path());
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        Write(package, r.archive);
        EXPECT_EQ(Run("sign --list --key " + Quoted(*folder_ / "publisher" / "publisher.pem") +
                      " --release 1 " + Quoted(package)),
                  1);
        const std::string expected =
            package.string() + ": The installer would refuse this package: " + r.reason;
        EXPECT_EQ(Err().substr(0, expected.size()), expected) << Err();
        EXPECT_EQ(Out(), "");
        EXPECT_EQ(Contents(package), r.archive);
    }
}

// The last ways found for readers to read one archive differently, each built as it was found and refused
// by valdera-unzip (nothing written, not even the folder) and valdera-sign (the package left as it was);
// beside each, the sound archive it departs from, which both take.
TEST_F(SignToolTest, BothToolsRefuseWhatReadersReadDifferentlyAndTakeTheSoundForm) {
    using ziptest::Build;
    using ziptest::Entry;
    using ziptest::File;
    const auto named = [](std::string name, std::uint16_t flag, std::string extra = {}) {
        Entry e = File(std::move(name), "game");
        e.flag = flag;
        e.localExtra = e.centralExtra = std::move(extra);
        return e;
    };
    const std::string leia = "leia.txt";
    const struct {
        const char* what;
        std::string archive;
        std::string refusal;        // part of the reason; empty for an archive both tools take
        std::string installed = ""; // for one they take: a name it installs
    } cases[] = {
        // Python's zipfile reads the copy 56 bytes before the locator, and the directory it names.
        {"a second directory hidden in a ZIP64 end record",
         ziptest::WithHiddenZip64Directory({File(leia, "leia")}, {File("Jogar.exe", "evil")}),
         "the ZIP64 end record carries 111 bytes of extensible data"},
        {"a ZIP64 end record of its fields alone", ziptest::WithZip64EndRecord(Build({File(leia, "leia")})),
         "", leia},
        {"a Unicode Path field renaming an ASCII name",
         Build({named(leia, 0, ziptest::UnicodePathExtra("Jogar.exe", ziptest::Crc32(leia)))}),
         "Entry \"leia.txt\": a Unicode Path field in its central directory record names it \"Jogar.exe\""},
        {"a Unicode Path field naming a name stored in a legacy code page",
         Build({named("Jog\xE1r.exe", 0,
                      ziptest::UnicodePathExtra("Jog\xC3\xA1r.exe", ziptest::Crc32("Jog\xE1r.exe")))}),
         "", "Jog\xC3\xA1r.exe"},
        {"an entry flagged as encrypted", Build({named("Jogar.exe", 0x0001)}),
         "Entry \"Jogar.exe\" is encrypted"},
        {"the same entry not encrypted", Build({named("Jogar.exe", 0)}), "", "Jogar.exe"},
        {"a UTF-8 name beside a name without the flag",
         Build({named("Jog\xC3\xA1r.exe", 0x0800), named(leia, 0)}),
         "Entry \"Jog\xC3\xA1r.exe\" is marked as a UTF-8 name while entry \"leia.txt\" is not"},
        {"UTF-8 names all flagged", Build({named("Jog\xC3\xA1r.exe", 0x0800), named(leia, 0x0800)}), "",
         "Jog\xC3\xA1r.exe"},
    };
    const fs::path folder = *folder_ / "differentials";
    const fs::path package = folder / "Cliente.zip";
    const fs::path target = folder / "install";
    fs::create_directories(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(target);
        Write(package, c.archive);
        const int unzipped =
            RunShell(std::string(VALDERA_UNZIP_PATH) + " " + Quoted(package) + " " + Quoted(target));
        const int signing = Run("sign --list --key " + Quoted(*folder_ / "publisher" / "publisher.pem") +
                                " --release 1 " + Quoted(package));
        if (c.refusal.empty()) {
            EXPECT_EQ(unzipped, 0);
            EXPECT_TRUE(fs::is_regular_file(target /
                                            fs::path(std::u8string(c.installed.begin(), c.installed.end()))));
            EXPECT_EQ(signing, 0) << Err();
            EXPECT_NE(Out().find("  " + c.installed + "\n"), std::string::npos) << Out();
            continue;
        }
        EXPECT_EQ(unzipped, 1);
        EXPECT_FALSE(fs::exists(target)) << "nothing is written, not even the folder";
        EXPECT_EQ(signing, 1);
        EXPECT_NE(Err().find("The installer would refuse this package: "), std::string::npos) << Err();
        EXPECT_NE(Err().find(c.refusal), std::string::npos) << Err();
        EXPECT_EQ(Contents(package), c.archive);
    }
}

// The list the publisher reviews is what the installer makes: the later of two entries of one name, one
// spelling for names differing in case, folders with or without entries of their own.
TEST_F(SignToolTest, ListsWhatTheInstallerWouldInstall) {
    using ziptest::File;
    const fs::path package = *folder_ / "listed" / "Cliente2.zip";
    fs::create_directories(package.parent_path());
    Write(package,
          ziptest::Build({File("Jogar.exe", ziptest::RandomBytes(3000, 2), 0),
                          File("data/mapa.dat", "old map"), File("logs/", "", 0),
                          File("Data/mapa.dat", std::string(20000, 'm')), File("data/Extra.txt", "")}));
    const std::string listing = package.string() + ": installs 3 files, 23000 bytes, and 2 folders\n"
                                                   "        3000  Jogar.exe\n"
                                                   "              data/\n"
                                                   "           0  data/Extra.txt\n"
                                                   "       20000  data/mapa.dat\n"
                                                   "              logs/\n";
    ASSERT_EQ(Run("sign --list --key " + Quoted(*folder_ / "publisher" / "publisher.pem") + " --release 1 " +
                  Quoted(package)),
              0)
        << Err();
    EXPECT_EQ(Out(), listing);
    EXPECT_EQ(Run("verify --pubkey " + Quoted(PublicKey()) + " --list " + Quoted(package)), 0) << Err();
    EXPECT_EQ(Out(), listing);
    EXPECT_EQ(Run("verify --pubkey " + Quoted(PublicKey()) + " " + Quoted(package)), 0) << Err();
    EXPECT_EQ(Out(), "");
}

TEST_F(SignToolTest, BadUsage) {
    for (const char* arguments : {"",
                                  "help",
                                  "keygen",
                                  "sign Cliente.zip",
                                  "sign --key k.pem",
                                  "verify --key k.pem x.zip",
                                  "verify --pubkey",
                                  "sign --key a.pem --key b.pem x.zip",
                                  "sign --key a.pem --force x.zip",
                                  "sign --key a.pem x.zip",
                                  "sign --key a.pem --release x.zip",
                                  "sign --key a.pem --release 07 x.zip",
                                  "sign --key a.pem --release -1 x.zip",
                                  "sign --key a.pem --release 1000000000000000000 x.zip",
                                  "sign --key a.pem --release 1 --release 2 x.zip",
                                  "sign --key a.pem --release 1 --as x.zip y.zip",
                                  "verify --pubkey p.pem --release 1 x.zip",
                                  "verify --pubkey p.pem --as x.zip",
                                  "verify --pubkey p.pem --as Cliente.zip x.zip y.zip",
                                  "verify --pubkey p.pem --minimum-release 1.5 x.zip",
                                  "verify --pubkey p.pem --allow-readable-key x.zip"}) {
        EXPECT_EQ(Run(arguments), 2) << arguments;
        EXPECT_TRUE(Err().starts_with("usage: valdera-sign")) << arguments;
    }
}

} // namespace
