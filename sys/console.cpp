// The console over write(2) on standard output.
#include "sys/console.h"

#include <cerrno>
#include <unistd.h>

namespace sys {

void consoleWrite(std::string_view text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nothing more can be shown; the run goes on
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

void consoleLine(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 2);
    line.append(text);
    line.append("\r\n");
    consoleWrite(line);
}

std::string consoleSafe(std::string_view text) {
    std::string safe(text);
    for (char& c : safe) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 32 || (code >= 127 && code < 160)) c = '?';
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
