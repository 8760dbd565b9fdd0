// SPDX-License-Identifier: MIT
// The console over write(2) on standard output (or standard error), and its terminal test.
#include "kqsys/console.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "kq/detail/utf8.h"
#include "kqsys/fault_injection.h"

namespace sys {

namespace {
// Writes text to one descriptor, standard output until consoleToStandardError() switches it. The
// line, message and percentage functions all end in consoleWrite(), which sends the bytes as they
// are. Text that may hold control characters has to pass through consoleSafe() first, as
// unableToRead() does with both its arguments. The descriptor and the remembered terminal answer
// are shared without a lock.
int consoleFd = STDOUT_FILENO;
int terminal = -1;  // not asked yet
}  // namespace

void consoleToStandardError() {
    consoleFd = STDERR_FILENO;
    // The remembered answer belonged to the old descriptor, so the next consoleIsTerminal() asks
    // again.
    terminal = -1;
}

bool consoleIsTerminal() {
    if (terminal < 0) {
        const int forced = injectedTerminal();
        terminal = forced >= 0 ? forced : (::isatty(consoleFd) == 1 ? 1 : 0);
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
        // A write may take only part of the text; the loop goes on with the rest.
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

void unableToRead(std::string_view path, std::string_view reason) {
    std::string line = "Unable to read " + consoleSafe(path);
    if (!reason.empty()) line.append(": ").append(consoleSafe(reason));
    consoleLine(line);
}

std::string consoleSafe(std::string_view text) {
    std::string safe;
    safe.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t cp = 0;
        // ASCII (length 1) and malformed bytes (length 0) both fall through to the single-byte
        // step below, so the loop always advances.
        if (const std::size_t length = kq::utf8Sequence(text.substr(i), cp); length > 1) {
            // U+0080 to U+009F are the C1 controls (U+009B starts a control sequence).
            if (cp <= 0x9F || kq::hidesText(cp)) {
                safe.push_back('?');
            } else {
                safe.append(text.substr(i, length));
            }
            i += length;
            continue;
        }
        const auto code = static_cast<unsigned char>(text[i]);
        // A stray 0x9B becomes a question mark, while a stray 0xE9 is kept as it stands.
        safe.push_back(code < 32 || (code >= 127 && code < 160) ? '?' : text[i]);
        ++i;
    }
    return safe;
}

void showPercent(std::string_view prefix, std::int64_t position, std::int64_t size) {
    // Avoids a division by zero: with size 0, position 0 shows 0% and position 5 is cut to 1,
    // which shows 100%.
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
