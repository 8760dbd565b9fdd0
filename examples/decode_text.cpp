// SPDX-License-Identifier: MIT
// Decodes the sections in a text in one call: a file read into a string (standard input when
// no file is named), its files rebuilt in memory, and each one's verdict printed. Exit status
// 0 when at least one file came out and all came out whole, else 1.
//
//   decode_text [FILE]
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "kq/decode.h"
#include "kq/memory_store.h"

int main(int argc, char** argv) {
    std::ifstream file(argc > 1 ? argv[1] : "/dev/stdin", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    kq::MemoryStore store;  // store.files() holds the rebuilt files' bytes by name
    const std::vector<kq::FileVerdict> verdicts = kq::decodeText(text, store);
    int status = verdicts.empty() ? 1 : 0;
    for (const kq::FileVerdict& verdict : verdicts) {
        std::cout << verdict.name << (verdict.verdict == kq::Verdict::ok ? ": OK\n" : ": not whole\n");
        if (verdict.verdict != kq::Verdict::ok) status = 1;
    }
    return status;
}
