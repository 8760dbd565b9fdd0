// SPDX-License-Identifier: MIT
// Whether a text holds mail parts in a transfer encoding that the page cannot undo: the
// decoder reads text as it stands, so a section inside a quoted-printable or base64 part is
// lost to it unless the mail program saves the message as text first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace web {

// Whether an input is mail, judged by its start: an mbox "From " line first, or a header
// block (fields "Name: value" and their folded lines, up to an empty line) that holds a
// MIME-Version or Content-Type field. Only mail can hold encoded parts worth a word.
[[nodiscard]] bool startsAsMail(std::span<const std::uint8_t> start);

// Fed the input a piece after another; says whether any line so far is a header field
// "Content-Transfer-Encoding:" (any case) whose value is quoted-printable or base64 (any case,
// blanks before it). Lines may straddle pieces.
class EncodedPartScan {
public:
    void feed(std::span<const std::uint8_t> piece);
    // After the last piece: checks a last line that ended with the input.
    void finish();
    [[nodiscard]] bool found() const { return found_; }

private:
    void check(const std::uint8_t* lineStart, std::size_t length);

    // More than the field, a few blanks and "quoted-printable": a line is judged on its first
    // keep bytes, and bytes past its end never match, since the field holds no line feed.
    static constexpr std::size_t keep = 64;
    std::uint8_t line_[keep] = {};  // the current line's start, while it straddles pieces
    std::size_t column_ = 0;        // bytes of the current line seen, up to keep (then judged)
    bool found_ = false;
};

}  // namespace web
