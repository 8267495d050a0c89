// The publisher's key the program was built with, against the build's own sample packages.
#include "base/text.h"
#include "install/trust/package_signature.h"
#include "install/trust/publisher_key.h"
#include "tests/install/install_fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

using installtest::ExeFolder;

TEST(PublisherKey, TheBuildsOwnSamplePackagesCarryItsSignature) {
#ifndef VALDERA_SAMPLES_SIGNED
    GTEST_SKIP() << "the build was given a publisher key: its sample packages are unsigned";
#endif
    for (const wchar_t* name : {L"Cliente.zip", L"Cliente2.zip", L"Cliente3.zip"}) {
        const std::wstring sample = ExeFolder() + L"samples\\" + name;
        EXPECT_NO_THROW(VerifyPackageFile(sample, Utf8(name), BuiltInPublisherKey(), BuiltInMinimumRelease()))
            << Utf8(name);
        // They are signed as the oldest release the program takes: one release on, it would refuse them.
        EXPECT_THROW(
            VerifyPackageFile(sample, Utf8(name), BuiltInPublisherKey(), BuiltInMinimumRelease() + 1),
            ESignatureOldRelease)
            << Utf8(name);
    }
    // Served under another package's name, through the one-pass hasher and the built-in key.
    std::ifstream in((ExeFolder() + L"samples\\Cliente2.zip").c_str(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(bytes.empty());
    PackageHasher hasher("Cliente.zip");
    hasher.Update(bytes.data(), bytes.size());
    EXPECT_THROW(VerifyPublisherSignature(hasher.Finish()), ESignatureWrong);
}

} // namespace
