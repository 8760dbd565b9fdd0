// SPDX-License-Identifier: MIT
// A program of one's own on the library kqformat: the CRC-32 of a file, as the CRC fields of
// a section hold it, and the version of the library against the headers it was compiled with.
//
//   kqformat_example crc FILE    prints the CRC-32 of FILE in hexadecimal
//   kqformat_example version     prints the version of the headers and of the library; they
//                                must agree in the major version (the shared library's soname)
//
// Exit status: 0 (the CRC printed, the versions agree), 1 (they do not), 2 (usage, file not
// readable).
#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

#include "kq/crc32.h"
#include "kq/version.h"

namespace {

int printCrc(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "kqformat_example: cannot read %s\n", path);
        return 2;
    }
    // Registers start at all ones; the value a header carries is the complement.
    std::uint32_t crc = kq::crcStart;
    static std::uint8_t buffer[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        crc = kq::updateCrc(crc, std::span<const std::uint8_t>(buffer, got));
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        std::fprintf(stderr, "kqformat_example: cannot read %s\n", path);
        return 2;
    }
    std::printf("%08X\n", static_cast<unsigned>(~crc));
    return 0;
}

int printVersion() {
    const kq::Version library = kq::version();
    std::printf("headers %d.%d.%d, library %d.%d.%d\n", KQ_VERSION_MAJOR, KQ_VERSION_MINOR, KQ_VERSION_PATCH,
                library.major, library.minor, library.patch);
    return library.major == KQ_VERSION_MAJOR ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "crc" && argc == 3) {
        return printCrc(argv[2]);
    }
    if (command == "version" && argc == 2) {
        return printVersion();
    }
    std::fprintf(stderr, "usage: kqformat_example crc FILE\n       kqformat_example version\n");
    return 2;
}
