/*
 * Runs the built download tool as a separate process against a scripted local HTTP server and
 * judges it from outside: by its exit code, its standard output and error, the file it leaves and
 * the requests the server saw. A test first lists what the server does on successive connections,
 * then runs the tool through the fixture, which keeps both outputs in a temporary folder for
 * reading back. The tests cover plain downloads, resumed ones, refusals and downloads over several
 * connections.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "build_config.h"
#include "core/http/limits.h"
#include "tests/core/http/test_server.h"
#include "tests/support/temporary_folder.h"

#include <sys/wait.h>

using namespace httptest;

namespace {

// A file that cannot be opened reads as an empty string, so an expected "" fits both an empty and
// a missing file.
std::string Contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FetchToolTest : public testing::Test {
protected:
    // Runs the tool with arguments; returns its exit code, with standard output and error kept.
    int Run(const std::string& arguments) {
        // The shell splits this line and nothing is quoted, so paths and addresses must hold no
        // blanks. Both redirections start their files afresh, so the outputs are those of the
        // latest run only.
        const std::string command = std::string(VALDERA_FETCH_PATH) + " " + arguments + " >" +
                                    (folder_ / "stdout").string() + " 2>" + (folder_ / "stderr").string();
        const int status = std::system(command.c_str());
        // -1 stands for a run that did not end by a normal exit, so it cannot be mistaken for one
        // of the tool's exit codes.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Must stay declared before folder_, which is initialised from it; members are built in the
    // order of their declaration.
    const testsupport::TemporaryFolder temporary_{"valdera-fetch-test"};
    const std::filesystem::path folder_ = temporary_.Path();
};

// The script of a connection that takes one request and sends the given bytes whatever was asked.
ConnectionScript Respond(const std::string& answer) {
    return {AwaitRequest(), Send(answer)};
}

TEST_F(FetchToolTest, CheckThenDownloadWithEvents) {
    ScriptedServer server({Respond(AnswerWithLength("HTTP/1.1 200 OK", "<html/>")),
                           Respond(AnswerWithLength("HTTP/1.1 200 OK", "package"))});
    const auto file = folder_ / "Cliente.zip";
    // The stream is a temporary, closed at the end of this statement, so the old contents are on
    // the disk before the tool starts. Being longer than "package", they would leave a tail if the
    // file were not cut.
    std::ofstream(file) << "older and longer contents";
    ASSERT_EQ(
        Run("--check " + server.Url("/") + " --events " + server.Url("/Cliente.zip") + " " + file.string()),
        0);
    EXPECT_EQ(Contents(file), "package");
    // One group of events for the checked page and one for the package; "<html/>" and "package"
    // are both 7 bytes long.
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
    // The second group starts from the whole size again, and its work counts the 4 bytes kept from
    // the first connection: 4 + 6 = 10.
    EXPECT_EQ(Contents(folder_ / "stdout"), "begin read 10\nwork read 4\nend read\n"
                                            "begin read 10\nwork read 10\nend read\n");
    EXPECT_EQ(Contents(folder_ / "stderr"), "connection lost, trying again in 1 s\n");
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_NE(server.Requests()[1].find("\r\nRange: bytes=4-\r\nIf-Range: \"v1\"\r\n"), std::string::npos);
}

// The ways a server was found to make a resumed download take what it never announced, through the tool as
// the installer downloads (with its waits): each ends with the file as announced or with a failure, never
// with more.
TEST_F(FetchToolTest, ResumesAreHeldToWhatWasAnnounced) {
    const std::string body = "0123456789";
    const auto tagged = std::make_shared<const Resource>(Resource{body, "\"v1\""});
    const auto dated = [&](std::string date) {
        return std::make_shared<const Resource>(
            Resource{body, "", "Sat, 01 Jun 2024 10:00:00 GMT", true, true, std::move(date)});
    };
    // `until` is a position in the whole resource, not a count for this connection: cut at 2, a
    // request for bytes from 1 on gets a single byte.
    const auto cut = [](std::shared_ptr<const Resource> resource, std::int64_t until) {
        return ConnectionScript{AwaitRequest(), Serve(std::move(resource), until), CloseConnection()};
    };
    const auto whole = [](std::shared_ptr<const Resource> resource) {
        return ConnectionScript{AwaitRequest(), Serve(std::move(resource))};
    };
    // Seven scripts, though six requests are expected: a further attempt would still be answered
    // and show up in the request count.
    std::vector<ConnectionScript> byteByByte;
    for (int i = 1; i <= 7; ++i)
        byteByByte.push_back(cut(tagged, i));
    // In the first case 4 + 20 bytes would pass the announced 10, so the third request asks for
    // the whole file again, without a Range. In the third, the last attempt asks from byte 5, gets
    // 1 of the 5 left and the tool gives up with 6 bytes in the file. In the last two, a
    // Last-Modified goes into If-Range only when it is older than the answer's date, as a file can
    // change again within the same second.
    const struct {
        const char* what;
        std::vector<ConnectionScript> scripts;
        int exitCode;
        std::string file;
        std::string error;                // standard error's last line, failure or wait
        std::vector<std::string> resumes; // each later request's Range and If-Range lines ("" for neither)
    } cases[] = {
        {"a part of 20 bytes for bytes 4-9 of 10",
         {cut(tagged, 4),
          Respond(Answer("HTTP/1.1 206 Partial Content",
                         {"ETag: \"v1\"", "Content-Range: bytes 4-9/10", "Content-Length: 20"},
                         "456789ABCDEFGHIJKLMN")),
          whole(tagged)},
         0,
         body,
         "connection lost, trying again in 2 s",
         {"Range: bytes=4-\r\nIf-Range: \"v1\"\r\n", ""}},
        {"a part answering the plain request",
         {Respond(AnswerWithLength("HTTP/1.1 206 Partial Content", body, {"Content-Range: bytes 0-9/10"}))},
         1,
         "",
         "EIdHTTPProtocolException: HTTP/1.1 206 Partial Content",
         {}},
        {"attempts that bring one new byte each",
         byteByByte,
         1,
         "012345",
         "EIdBodyIncomplete: Connection closed after 1 of 5 bytes of the body.",
         {"Range: bytes=1-\r\nIf-Range: \"v1\"\r\n", "Range: bytes=2-\r\nIf-Range: \"v1\"\r\n",
          "Range: bytes=3-\r\nIf-Range: \"v1\"\r\n", "Range: bytes=4-\r\nIf-Range: \"v1\"\r\n",
          "Range: bytes=5-\r\nIf-Range: \"v1\"\r\n"}},
        {"a Last-Modified a second older than the answer",
         {cut(dated("Sat, 01 Jun 2024 10:00:01 GMT"), 4), whole(dated("Sat, 01 Jun 2024 10:00:01 GMT"))},
         0,
         body,
         "connection lost, trying again in 1 s",
         {"Range: bytes=4-\r\nIf-Range: Sat, 01 Jun 2024 10:00:00 GMT\r\n"}},
        {"a Last-Modified of the answer's own second",
         {cut(dated("Sat, 01 Jun 2024 10:00:00 GMT"), 4), whole(dated("Sat, 01 Jun 2024 10:00:00 GMT"))},
         0,
         body,
         "connection lost, trying again in 1 s",
         {"Range: bytes=4-\r\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(c.scripts);
        // The cases share this path, so each after the first starts with the previous one's file:
        // the second expects nothing where the first left ten bytes.
        const auto file = folder_ / "Cliente.zip";
        EXPECT_EQ(Run(server.Url("/Cliente.zip") + " " + file.string()), c.exitCode);
        EXPECT_EQ(Contents(file), c.file);
        std::string errors = Contents(folder_ / "stderr");
        errors.pop_back();
        // With the final line break gone, the text after the last one left is the last line. For a
        // single line rfind gives npos, and npos + 1 is 0, which takes the whole text.
        EXPECT_EQ(errors.substr(errors.rfind('\n') + 1), c.error) << errors;
        const std::vector<std::string> requests = server.Requests();
        ASSERT_EQ(requests.size(), c.resumes.size() + 1);
        for (std::size_t i = 0; i < c.resumes.size(); ++i) {
            const std::string& request = requests[i + 1];
            const std::size_t range = request.find("Range: ");
            // Cuts from "Range: " up to the blank line's two bytes, keeping the line break of the
            // last header. This relies on Range and If-Range being the last headers sent.
            EXPECT_EQ(range == std::string::npos ? "" : request.substr(range, request.size() - 2 - range),
                      c.resumes[i]);
        }
    }
}

TEST_F(FetchToolTest, FailureNamesTheExceptionClass) {
    ScriptedServer server({Respond(AnswerWithLength("HTTP/1.1 404 Not Found", "no"))});
    EXPECT_EQ(Run(server.Url("/x") + " " + (folder_ / "out").string()), 1);
    EXPECT_EQ(Contents(folder_ / "stderr"), "EIdHTTPProtocolException: HTTP/1.1 404 Not Found\n");
    // Without an address the command line itself is wrong, which has its own exit code, 2, apart
    // from the 1 of a failed download.
    EXPECT_EQ(Run("--check"), 2);
}

TEST_F(FetchToolTest, ArchiveThatIsALinkIsRefusedAndItsTargetKept) {
    ScriptedServer server({Respond(AnswerWithLength("HTTP/1.1 200 OK", "package"))});
    std::ofstream(folder_ / "Jogar.exe") << "the launcher";
    std::filesystem::create_symlink(folder_ / "Jogar.exe", folder_ / "Cliente.zip");
    EXPECT_EQ(Run(server.Url("/Cliente.zip") + " " + (folder_ / "Cliente.zip").string()), 1);
    // Only the 32 characters before the path are compared.
    EXPECT_EQ(Contents(folder_ / "stderr").substr(0, 32), "EPathIsLink: Cannot create file ");
    EXPECT_EQ(Contents(folder_ / "Jogar.exe"), "the launcher");
    // The refusal comes before anything is asked of the server.
    EXPECT_EQ(server.Requests().size(), 0u);
}

TEST_F(FetchToolTest, TerabyteAnnouncementIsRefusedBeforeTheFileGrows) {
    ScriptedServer server(
        {{AwaitRequest(), Send("HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n\r\n0123456789")}});
    const auto file = folder_ / "Cliente.zip";
    EXPECT_EQ(Run(server.Url("/Cliente.zip") + " " + file.string()), 1);
    EXPECT_EQ(Contents(folder_ / "stderr"), "EIdBodyTooLarge: Body larger than the allowed " +
                                                std::to_string(VALDERA_MAX_PACKAGE_SIZE) + " bytes.\n");
    // None of the ten bytes sent was written. file_size raises an error for a missing file, so the
    // file must exist and be empty.
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
}

// With -v the tool tells on standard error what the installer's run log gets from the client: over several
// connections, the parts each further connection asks for and its answers.
TEST_F(FetchToolTest, VerboseTellsEachConnectionsPartsAndAnswers) {
    if (VALDERA_MAX_CONNECTIONS < 2) GTEST_SKIP() << "this build fetches over one connection";
    // One MiB above the size from which several connections are used.
    std::string body(static_cast<std::size_t>(http::kSeveralConnectionsFrom + (1 << 20)), '\0');
    // i * 7 alone would repeat every 256 bytes; i / 251 shifts the pattern, so parts written at
    // the wrong place show. Byte 0 is 0, byte 256 is 1793, stored as 1.
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i * 7 + i / 251);
    Resource capped{body, "\"v1\""};
    capped.rate = 5 << 20; // about two seconds over one connection: the further ones ask meanwhile
    const auto package = std::make_shared<const Resource>(std::move(capped));
    std::vector<ConnectionScript> scripts;
    // Twice the allowed connections, each ready for eight requests, leaves scripts to spare
    // however the tool divides the parts.
    for (int connection = 0; connection < 2 * VALDERA_MAX_CONNECTIONS; ++connection) {
        ConnectionScript& script = scripts.emplace_back();
        for (int request = 0; request < 8; ++request) {
            script.push_back(AwaitRequest());
            script.push_back(Serve(package));
        }
    }
    ScriptedServer server(std::move(scripts));
    const auto file = folder_ / "Cliente.zip";
    ASSERT_EQ(Run("-v " + server.Url("/Cliente.zip") + " " + file.string()), 0);
    // Compared outside EXPECT_EQ, which would print megabytes of both strings on a mismatch.
    EXPECT_TRUE(Contents(file) == body);
    const std::string told = Contents(folder_ / "stderr");
    // Each text is looked for on its own, since lines of different connections may mix, and the
    // one about bytes stops before the numbers, which depend on how the parts are divided.
    for (const std::string& line :
         {"download: GET " + server.Url("/Cliente.zip") + "\n", std::string("download: HTTP/1.1 200 OK"),
          std::string("download: connection 2: asks for bytes "),
          std::string("download: connection 2: answered HTTP/1.1 206 Partial Content")})
        EXPECT_NE(told.find(line), std::string::npos) << "no line " << line << " in:\n" << told;
}

} // namespace
