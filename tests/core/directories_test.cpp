#include "core/directories.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

namespace {

class Directories : public testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(root_);
    }
    void TearDown() override {
        // Out of the folder, so that it can go.
        std::filesystem::current_path(previous_);
    }
    std::wstring Path(const std::wstring& relative) const { return (root_ / relative).wstring(); }

    const testsupport::TemporaryFolder temporary_{"valdera-dirs"};
    const std::filesystem::path root_ = temporary_.Path();
    std::filesystem::path previous_;
};

TEST_F(Directories, CreatesEveryMissingLevel) {
    const std::wstring deep = Path(L"Jogos\\Valdera QX 1.0h\\dados");
    EXPECT_FALSE(DirectoryExists(deep));
    EXPECT_TRUE(ForceDirectories(deep));
    EXPECT_TRUE(DirectoryExists(deep));
    // A trailing separator (a typed "C:\Jogos\") names the same folder.
    EXPECT_TRUE(ForceDirectories(Path(L"Jogos\\outro\\")));
    EXPECT_TRUE(DirectoryExists(Path(L"Jogos\\outro")));
}

TEST_F(Directories, ReportsWhatItCannotCreateWithoutRaising) {
    // A file stands where a folder should be.
    CloseHandle(CreateFileW(Path(L"arquivo").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    EXPECT_FALSE(DirectoryExists(Path(L"arquivo")));
    EXPECT_FALSE(ForceDirectories(Path(L"arquivo\\pasta")));
}

TEST_F(Directories, RaisesOnlyWhenClimbingReachesAnEmptyPath) {
    EXPECT_THROW(ForceDirectories(L""), EInOutError);
    // Relative, its first folder missing and three or more characters long: the climb ends on "".
    EXPECT_THROW(ForceDirectories(L"relativo\\pasta"), EInOutError);
    // Shorter first folders are taken as existing and nothing is created.
    EXPECT_TRUE(ForceDirectories(L"ab"));
    EXPECT_FALSE(DirectoryExists(Path(L"ab")));
}

} // namespace
