/*
 * Checks the file stream against real files and the memory stream against its own buffer. Before
 * each file test the fixture builds an empty folder named after the running test, and it removes
 * that folder afterwards, so leftovers of an aborted run cannot change a result. A test writes
 * through the stream, lets it go out of scope and then reads the bytes back through a separate
 * ifstream.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/http/file_stream.h"

namespace {

class FileStreamTest : public testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("valdera-file-stream-" +
                   std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string Contents(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path folder_;
};

TEST_F(FileStreamTest, CreatesOrEmptiesThenPresizesAndCutsBack) {
    const auto path = folder_ / L"Cliente.zip";
    std::ofstream(path, std::ios::binary) << "old contents that must go";
    {
        // The inner scope closes the stream before Contents opens the same file.
        TFileStream stream(path);
        EXPECT_EQ(stream.Size(), 0);
        stream.SetSize(10);
        EXPECT_EQ(stream.Size(), 10);
        EXPECT_EQ(stream.Position(), 0);
        stream.Write("abcd", 4);
        EXPECT_EQ(stream.Position(), 4);
        // Cuts the 10 presized bytes back to the 4 written; the position stays 4, so "ef" makes
        // the file 6 bytes long.
        stream.SetSize(stream.Position());
        stream.Write("ef", 2);
    }
    EXPECT_EQ(Contents(path), "abcdef");
}

TEST_F(FileStreamTest, FailureNamesTheFile) {
    const auto path = folder_ / "missing" / "Cliente.zip";
    try {
        TFileStream stream(path);
        FAIL() << "no exception";
    } catch (const EFCreateError& error) {
        EXPECT_NE(std::string(error.what()).find("Cliente.zip"), std::string::npos) << error.what();
    }
}

TEST_F(FileStreamTest, NonAsciiFolderNames) {
    const auto path = folder_ / std::filesystem::path(u8"Valdera QX Clássico") / "Cliente.zip";
    std::filesystem::create_directories(path.parent_path());
    { TFileStream(path).Write("x", 1); }
    EXPECT_EQ(Contents(path), "x");
}

#ifdef _WIN32
TEST_F(FileStreamTest, NoOtherOpeningWhileOpen) {
    const auto path = folder_ / L"Cliente.zip";
    TFileStream first(path);
    EXPECT_THROW(TFileStream second(path), EFCreateError);
    std::ifstream reader(path);
    EXPECT_FALSE(reader.is_open());
}
#endif

TEST(MemoryStreamTest, WritesAtPositionAndResizes) {
    TMemoryStream stream;
    stream.Write("hello", 5);
    // Shrinking below the position pulls it back from 5 to 3, so "p!" follows "hel".
    stream.SetSize(3);
    EXPECT_EQ(stream.Position(), 3);
    stream.Write("p!", 2);
    EXPECT_EQ(stream.Data(), "help!");
    stream.SetSize(7);
    // The explicit length of 7 keeps the two zero bytes, at which a plain literal would end.
    EXPECT_EQ(stream.Data(), std::string("help!\0\0", 7));
}

} // namespace
