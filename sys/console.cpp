// SPDX-License-Identifier: MIT
// The console over write(2) on standard output (or standard error), and its terminal test.
#include "sys/console.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace sys {

namespace {
int consoleFd = STDOUT_FILENO;
int terminal = -1;  // not asked yet
}  // namespace

void consoleToStandardError() {
    consoleFd = STDERR_FILENO;
    terminal = -1;
}

bool consoleIsTerminal() {
    if (terminal < 0) {
        const char* forced = std::getenv("KQ_TEST_TERMINAL");
        if (forced != nullptr && (std::strcmp(forced, "1") == 0 || std::strcmp(forced, "0") == 0)) {
            terminal = *forced == '1' ? 1 : 0;
        } else {
            terminal = ::isatty(consoleFd) == 1 ? 1 : 0;
        }
    }
    return terminal == 1;
}

void consoleWrite(std::string_view text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(consoleFd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nothing more can be shown; the run goes on
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

void consoleLine(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    consoleWrite(line);
}

namespace {

// The length of the valid UTF-8 sequence that begins at text[i] (2 to 4 bytes: overlong forms,
// surrogates and code points beyond U+10FFFF are not valid), or 0; its code point in cp.
std::size_t utf8Sequence(std::string_view text, std::size_t i, std::uint32_t& cp) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    std::uint32_t min = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1Fu, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0Fu, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07u, min = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0u) != 0x80u) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string consoleSafe(std::string_view text) {
    std::string safe;
    safe.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t cp = 0;
        if (const std::size_t length = utf8Sequence(text, i, cp); length != 0) {
            // U+0080 to U+009F are the C1 controls (U+009B starts a control sequence).
            if (cp <= 0x9F) {
                safe.push_back('?');
            } else {
                safe.append(text.substr(i, length));
            }
            i += length;
            continue;
        }
        const auto code = static_cast<unsigned char>(text[i]);
        safe.push_back(code < 32 || (code >= 127 && code < 160) ? '?' : text[i]);
        ++i;
    }
    return safe;
}

void showPercent(std::string_view prefix, std::int64_t position, std::int64_t size) {
    if (size <= 0) size = 1;
    if (position < 0) position = 0;
    if (position > size) position = size;
    const std::int64_t percent = position * 100 / size;  // both below 2^31: no overflow
    std::string text(prefix);
    if (percent < 10) text.push_back(' ');
    text.append(std::to_string(percent));
    text.push_back('%');
    consoleWrite(text);
}

}  // namespace sys
