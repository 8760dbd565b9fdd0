// SPDX-License-Identifier: MIT
// The group codec: N bytes of a file taken as one little-endian number V and written as its
// K base-M digits, least significant first, each digit as the mode's letter.
//
//   V = b0 + b1*256 + ... + b(N-1)*256^(N-1); letter i carries (V / M^i) mod M.
//
// Example, N 4, K 5, M 85 over the characters 0x21..0x75: the bytes 01 02 03 04 give
// V = 67305985, digits 10 60 50 24 1, letters "+]S9\"". What V holds beyond M^K is dropped.
//
// Reading is the inverse: W = sum of digit(c_j) * M^r(j) over the non-blank characters of a
// group (r(j) counts the non-blank characters before c_j; a blank, code 0-32, takes no digit
// position), and the bytes are the low N bytes of W. Characters no pair names read as digit 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "kq/alphabet.h"
#include "kq/detail/kernels.h"
#include "kq/mode.h"

namespace kq {

inline constexpr std::size_t maxGroupBytes = 80;
inline constexpr std::size_t maxGroupLetters = 80;
// The most letters an alphabet a decoder reads can have: the codes 33 to 255 (blanks are never
// letters).
inline constexpr std::size_t maxDecoderLetters = 223;


class EncoderCore;  // the tables and kernels of a coder (private to the library)
class DecoderCore;

// Encoder of one mode, prepared once, for the given road. Needs 1 <= N <= 80, 1 <= K <= 80,
// 2 <= M <= 256.
class GroupEncoder {
public:
    GroupEncoder(const Mode& mode, const LetterTable& table, Kernels kernels = bestKernels());
    ~GroupEncoder();
    GroupEncoder(GroupEncoder&&) noexcept;
    GroupEncoder& operator=(GroupEncoder&&) noexcept;

    // Writes ceil(bytes.size() / N) groups of K letters (a short last group is padded with
    // zero bytes) to the start of letters, which must have room; returns the letters written.
    std::size_t encode(std::span<const std::uint8_t> bytes, std::span<char> letters) const;

    // Writes bytes as data lines: the letters of each lineBytes bytes (a multiple of N; the last
    // line may be shorter), with CR LF between two lines and none after the last. text must
    // have room for linesLength(bytes.size(), lineBytes) characters; returns that count.
    std::size_t encodeLines(std::span<const std::uint8_t> bytes, std::size_t lineBytes, std::span<char> text) const;
    [[nodiscard]] std::size_t linesLength(std::size_t byteCount, std::size_t lineBytes) const;

    [[nodiscard]] std::size_t groupBytes() const { return n_; }
    [[nodiscard]] std::size_t groupLetters() const { return k_; }
    [[nodiscard]] Kernels kernels() const { return kernels_; }

private:
    std::unique_ptr<const EncoderCore> core_;
    std::size_t n_, k_;
    Kernels kernels_;
};

// Decoder of one section's mode, prepared once per section, for the given road. Needs
// 1 <= N <= K <= 80 and 2 <= M <= 223 (the decoder's mode test).
class GroupDecoder {
public:
    GroupDecoder(const Mode& mode, const DigitTable& table, Kernels kernels = bestKernels());
    ~GroupDecoder();
    GroupDecoder(GroupDecoder&&) noexcept;
    GroupDecoder& operator=(GroupDecoder&&) noexcept;

    // Decodes one group of K characters as read, blanks allowed; writes N bytes. Returns the
    // index of the last blank within the group, 0 when there is none (letter 0 never is one).
    std::size_t decodeGroup(const std::uint8_t* chars, std::uint8_t* bytes) const;
    // Decodes groups consecutive groups of K characters that hold no blank; writes groups * N bytes.
    void decodeRun(const std::uint8_t* chars, std::size_t groups, std::uint8_t* bytes) const;
    // Decodes lines of the same layout as long as the characters keep it, at most lines of
    // them: each line lineGroups groups of K characters that hold no blank, then gap blanks
    // (gap >= 1). chars must hold lines * (lineGroups * K + gap) characters, and bytes room
    // for lines * lineGroups * N. Writes lineGroups * N bytes a line and returns the lines
    // decoded; the first line that breaks the layout is left undecoded, with every line after
    // it (their room in bytes may be written over).
    [[nodiscard]] std::size_t decodeLines(const std::uint8_t* chars, std::size_t lines, std::size_t lineGroups, std::size_t gap,
                                          std::uint8_t* bytes) const;
    // Whether decodeLines takes many lines in one kernel call; where it does not, it goes line
    // by line and is no faster than decodeRun over each line.
    [[nodiscard]] bool decodesLinesWhole() const;

    [[nodiscard]] std::size_t groupBytes() const { return n_; }
    [[nodiscard]] std::size_t groupLetters() const { return k_; }
    [[nodiscard]] Kernels kernels() const { return kernels_; }

private:
    std::unique_ptr<const DecoderCore> core_;
    std::size_t n_, k_;
    Kernels kernels_;
};

// True for the bytes that readers pass over: code 32 and below.
[[nodiscard]] constexpr bool isBlank(std::uint8_t c) { return c <= 32; }

}  // namespace kq
