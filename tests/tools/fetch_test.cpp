#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "build_config.h"
#include "tests/core/http/test_server.h"
#include "tests/support/temporary_folder.h"

#include <sys/wait.h>

using namespace httptest;

namespace {

std::string Contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FetchToolTest : public testing::Test {
protected:
    // Runs the tool with arguments; returns its exit code, with standard output and error kept.
    int Run(const std::string& arguments) {
        const std::string command = std::string(VALDERA_FETCH_PATH) + " " + arguments + " >" +
                                    (folder_ / "stdout").string() + " 2>" + (folder_ / "stderr").string();
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const testsupport::TemporaryFolder temporary_{"valdera-fetch-test"};
    const std::filesystem::path folder_ = temporary_.Path();
};

ConnectionScript Respond(const std::string& answer) {
    return {AwaitRequest(), Send(answer)};
}

TEST_F(FetchToolTest, CheckThenDownloadWithEvents) {
    ScriptedServer server({Respond(AnswerWithLength("HTTP/1.1 200 OK", "<html/>")),
                           Respond(AnswerWithLength("HTTP/1.1 200 OK", "package"))});
    const auto file = folder_ / "Cliente.zip";
    std::ofstream(file) << "older and longer contents";
    ASSERT_EQ(
        Run("--check " + server.Url("/") + " --events " + server.Url("/Cliente.zip") + " " + file.string()),
        0);
    EXPECT_EQ(Contents(file), "package");
    EXPECT_EQ(Contents(folder_ / "stdout"), "begin read 7\nwork read 7\nend read\n"
                                            "begin read 7\nwork read 7\nend read\n");
    EXPECT_EQ(server.Connections(), 2);
}

// The installer's resuming download, with the program's first wait: the events count the whole package.
TEST_F(FetchToolTest, DropIsResumedAfterAWaitToldOnStandardError) {
    const auto package = std::make_shared<const Resource>(Resource{"0123456789", "\"v1\""});
    ScriptedServer server(
        {{AwaitRequest(), Serve(package, 4), CloseConnection()}, {AwaitRequest(), Serve(package)}});
    const auto file = folder_ / "Cliente.zip";
    ASSERT_EQ(Run("--events " + server.Url("/Cliente.zip") + " " + file.string()), 0);
    EXPECT_EQ(Contents(file), "0123456789");
    EXPECT_EQ(Contents(folder_ / "stdout"), "begin read 10\nwork read 4\nend read\n"
                                            "begin read 10\nwork read 10\nend read\n");
    EXPECT_EQ(Contents(folder_ / "stderr"), "connection lost, trying again in 1 s\n");
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_NE(server.Requests()[1].find("\r\nRange: bytes=4-\r\nIf-Range: \"v1\"\r\n"), std::string::npos);
}

TEST_F(FetchToolTest, FailureNamesTheExceptionClass) {
    ScriptedServer server({Respond(AnswerWithLength("HTTP/1.1 404 Not Found", "no"))});
    EXPECT_EQ(Run(server.Url("/x") + " " + (folder_ / "out").string()), 1);
    EXPECT_EQ(Contents(folder_ / "stderr"), "EIdHTTPProtocolException: HTTP/1.1 404 Not Found\n");
    EXPECT_EQ(Run("--check"), 2);
}

TEST_F(FetchToolTest, ArchiveThatIsALinkIsRefusedAndItsTargetKept) {
    ScriptedServer server({Respond(AnswerWithLength("HTTP/1.1 200 OK", "package"))});
    std::ofstream(folder_ / "Jogar.exe") << "the launcher";
    std::filesystem::create_symlink(folder_ / "Jogar.exe", folder_ / "Cliente.zip");
    EXPECT_EQ(Run(server.Url("/Cliente.zip") + " " + (folder_ / "Cliente.zip").string()), 1);
    EXPECT_EQ(Contents(folder_ / "stderr").substr(0, 32), "EPathIsLink: Cannot create file ");
    EXPECT_EQ(Contents(folder_ / "Jogar.exe"), "the launcher");
    EXPECT_EQ(server.Requests().size(), 0u);
}

TEST_F(FetchToolTest, TerabyteAnnouncementIsRefusedBeforeTheFileGrows) {
    ScriptedServer server(
        {{AwaitRequest(), Send("HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n\r\n0123456789")}});
    const auto file = folder_ / "Cliente.zip";
    EXPECT_EQ(Run(server.Url("/Cliente.zip") + " " + file.string()), 1);
    EXPECT_EQ(Contents(folder_ / "stderr"), "EIdBodyTooLarge: Body larger than the allowed " +
                                                std::to_string(VALDERA_MAX_PACKAGE_SIZE) + " bytes.\n");
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
}

} // namespace
