// receive_probe HOST PORT PATH FILE READ_SIZE: what the system itself needs to receive a package. A plain
// Winsock loop, none of the installer's code: one GET, the answer's head skipped, every byte after it
// written to FILE, reading the socket READ_SIZE bytes at a time. Prints "bytes=N seconds=S", S from the
// connection to the file's close, so that Wine's own start is not counted. Exit code 0 when the connection
// ended after a body, 1 on any failure.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
    if (argc != 6) {
        std::fputs("usage: receive_probe HOST PORT PATH FILE READ_SIZE\n", stderr);
        return 2;
    }
    char host[64], path[1024];
    std::wcstombs(host, argv[1], sizeof host);
    std::wcstombs(path, argv[3], sizeof path);
    const int port = _wtoi(argv[2]);
    const int readSize = _wtoi(argv[5]);

    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
    const auto start = std::chrono::steady_clock::now();
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<u_short>(port));
    inet_pton(AF_INET, host, &server.sin_addr);
    if (connect(s, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) return 1;
    const std::string request = std::string("GET ") + path + " HTTP/1.1\r\nHost: " + host + ":" +
                                std::to_string(port) + "\r\nConnection: close\r\n\r\n";
    if (send(s, request.data(), static_cast<int>(request.size()), 0) != static_cast<int>(request.size()))
        return 1;

    const HANDLE file =
        CreateFileW(argv[4], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    std::vector<char> buffer(static_cast<size_t>(readSize));
    std::string head;
    bool inBody = false;
    long long body = 0;
    for (;;) {
        const int got = recv(s, buffer.data(), readSize, 0);
        if (got < 0) return 1;
        if (got == 0) break;
        const char* start = buffer.data();
        int count = got;
        if (!inBody) {
            head.append(start, static_cast<size_t>(count));
            const size_t end = head.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            inBody = true;
            const size_t bodyStart = end + 4;
            const std::string rest = head.substr(bodyStart);
            DWORD written = 0;
            if (!rest.empty() &&
                !WriteFile(file, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr))
                return 1;
            body += static_cast<long long>(rest.size());
            continue;
        }
        DWORD written = 0;
        if (!WriteFile(file, start, static_cast<DWORD>(count), &written, nullptr)) return 1;
        body += count;
    }
    CloseHandle(file);
    closesocket(s);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("bytes=%lld seconds=%.3f\n", body, elapsed.count());
    return inBody ? 0 : 1;
}
