// The extraction ceiling: raw inflate plus CRC-32 of every entry into memory on one core, with the
// archive already in memory. Prints the median of several passes in seconds.
//
// usage: zip-ceiling ARCHIVE [PASSES]
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// The top byte is widened to unsigned first: shifted by 24 as an int, 0x80 or more would reach the
// sign bit. Bytes 50 4B 05 06 give 0x06054b50.
std::uint32_t Le32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t Le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

struct Entry {
    std::size_t data;
    std::uint32_t compressed, uncompressed, crc;
    std::uint16_t method;
};

// Scans backward for the end record, whose fixed part is 22 bytes, because an archive comment may
// follow it; then walks the central directory, which holds the sizes and CRC even where a local
// header leaves them zero.
std::vector<Entry> Entries(const std::vector<unsigned char>& zip) {
    std::size_t end = zip.size() - 22;
    while (Le32(&zip[end]) != 0x06054b50)
        --end;
    std::size_t at = Le32(&zip[end + 16]);
    std::vector<Entry> entries;
    for (unsigned i = 0, n = Le16(&zip[end + 10]); i < n; ++i) {
        const unsigned char* c = &zip[at];
        const std::size_t local = Le32(c + 42);
        // The name and extra lengths come from the local header, since its extra field can differ
        // from the central one. A header at 0 with a 5-byte name and no extra puts the data at 35.
        entries.push_back({local + 30 + Le16(&zip[local + 26]) + Le16(&zip[local + 28]), Le32(c + 20),
                           Le32(c + 24), Le32(c + 16), Le16(c + 10)});
        at += 46 + Le16(c + 28) + Le16(c + 30) + Le16(c + 32);
    }
    return entries;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<unsigned char> zip((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
    const int passes = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::vector<Entry> entries = Entries(zip);
    std::vector<unsigned char> out(1 << 20);
    z_stream z{};
    // Negative window bits mean raw deflate without a zlib header, as ZIP stores it. The state is
    // set up once and reset per entry, which keeps its setup out of the timing.
    inflateInit2(&z, -15);
    std::vector<double> seconds;
    for (int pass = 0; pass < passes; ++pass) {
        const auto start = std::chrono::steady_clock::now();
        for (const Entry& e : entries) {
            std::uint32_t crc = 0;
            if (e.method == 0) {
                crc = crc32_z(0, &zip[e.data], e.uncompressed);
            } else {
                inflateReset(&z);
                z.next_in = const_cast<unsigned char*>(&zip[e.data]);
                z.avail_in = e.compressed;
                int result = Z_OK;
                // Each round overwrites the same 1 MiB buffer, so the CRC is carried along: a 2.5
                // MiB entry takes three rounds, the last ending with Z_STREAM_END. An error code
                // also ends the loop, leaving the CRC check to catch the incomplete output.
                while (result == Z_OK) {
                    z.next_out = out.data();
                    z.avail_out = static_cast<uInt>(out.size());
                    result = inflate(&z, Z_NO_FLUSH);
                    crc = crc32_z(crc, out.data(), out.size() - z.avail_out);
                }
            }
            if (crc != e.crc) {
                std::fprintf(stderr, "CRC mismatch\n");
                return 1;
            }
        }
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    // Five passes print index 2, the middle one; an even count prints the upper of the two middle
    // times.
    std::printf("%.4f\n", seconds[seconds.size() / 2]);
    inflateEnd(&z);
    return 0;
}
