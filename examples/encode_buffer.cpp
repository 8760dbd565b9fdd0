// SPDX-License-Identifier: MIT
// Encodes a file into KQencode sections with kq::encodeBuffer, in one call:
//
//   encode_buffer [--print] FILE [MODE [SECTION_BYTES]]
//
// MODE is a shipped mode (default, hex, base85, alnum, ascii94); SECTION_BYTES cuts the file
// into sections of at most that many bytes each. The section files go into the current
// directory under their own names (FILE.KQE, FILE.KQ1, ...), or with --print one after
// another to standard output.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "kq/encode.h"
#include "kq/mode.h"

int main(int argc, char** argv) {
    int at = 1;
    const bool print = argc > at && std::string(argv[at]) == "--print";
    if (print) ++at;
    if (argc - at < 1 || argc - at > 3) {
        std::cerr << "usage: encode_buffer [--print] FILE [MODE [SECTION_BYTES]]\n";
        return 2;
    }
    const std::string path = argv[at];
    const kq::ShippedMode* mode = argc - at >= 2 ? kq::shippedMode(argv[at + 1]) : &kq::defaultMode;
    if (mode == nullptr) {
        std::cerr << "no shipped mode \"" << argv[at + 1] << "\"\n";
        return 2;
    }
    const long long sectionBytes = argc - at == 3 ? std::strtoll(argv[at + 2], nullptr, 10) : 0;

    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        std::cerr << "cannot read " << path << "\n";
        return 1;
    }
    const kq::EncodedSections encoded = kq::encodeBuffer(bytes, path, *mode, sectionBytes);
    if (encoded.error != kq::EncodeError::none) {
        std::cerr << path << ": " << kq::encodeErrorText(encoded.error) << "\n";
        return 1;
    }
    for (const kq::EncodedSection& section : encoded.sections) {
        if (print) {
            std::cout << section.text;
            continue;
        }
        std::ofstream out(section.fileName, std::ios::binary);
        out << section.text;
        if (!out.flush()) {
            std::cerr << "cannot write " << section.fileName << "\n";
            return 1;
        }
        std::cout << section.fileName << "\n";
    }
    return std::cout.flush() ? 0 : 1;
}
