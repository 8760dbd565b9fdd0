// The page's entry points into the programs' run logic (WebAssembly). The page's glue
// (web/kq_glue.js) lays the files out in Emscripten's in-memory file system, calls one of these
// with the paths, and collects what the run wrote; the console reaches the page through
// standard output. Each entry builds the argument list that a user would type, so that a
// change of the programs' command lines is a line or two here.
#include <emscripten.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/driver.h"
#include "encoder/section_files.h"
#include "encoder/start_up.h"
#include "kq/crc32.h"
#include "sys/file_stream.h"
#include "sys/ticks.h"
#include "web/mime_hint.h"

namespace {

// What the encoder's command line offers beyond -s and -c; the page hides the other controls.
enum Feature : int {
    sizePerSection = 1,  // -b SIZE
    longName = 2,        // -l
};
constexpr int encoderFeatures = 0;

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> parts;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        parts.emplace_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return parts;
}

}  // namespace

extern "C" {

// Bit flags of Feature: the options of the encoder that the page may offer.
EMSCRIPTEN_KEEPALIVE int kq_web_features() { return encoderFeatures; }

// Runs the decoder in the current directory over the inputs, one path a line: kqdecode PATH...
EMSCRIPTEN_KEEPALIVE void kq_web_decode(const char* inputPaths) {
    dec::DecoderRun run;
    run.progressMark = sys::tickCount();
    (void)dec::runDecoder(run, dec::parseCommandLine(splitLines(inputPaths)));
}

// Runs the encoder in the current directory over one source:
// kqencode [-s LINES] [-b BYTES] [-l] -c MODE PATH. A count of 0 leaves its option out.
EMSCRIPTEN_KEEPALIVE void kq_web_encode(const char* sourcePath, const char* mode, int linesPerSection,
                                        int bytesPerSection, int carryLongName) {
    std::vector<std::string> arguments;
    if (linesPerSection > 0) arguments.insert(arguments.end(), {"-s", std::to_string(linesPerSection)});
    if ((encoderFeatures & sizePerSection) != 0 && bytesPerSection > 0) {
        arguments.insert(arguments.end(), {"-b", std::to_string(bytesPerSection)});
    }
    if ((encoderFeatures & longName) != 0 && carryLongName != 0) arguments.emplace_back("-l");
    arguments.insert(arguments.end(), {"-c", mode, sourcePath});

    enc::EncoderRun run;
    run.progressMark = sys::tickCount();
    const enc::CommandLine commandLine = enc::parseCommandLine(arguments);
    if (enc::startUp(run, commandLine)) return;
    if (enc::writeSections(run)) (void)enc::finishRun(run);
}

// 1 when the file is mail and holds a quoted-printable or base64 part (which the page cannot
// read). Other files are not scanned past their start.
EMSCRIPTEN_KEEPALIVE int kq_web_holds_encoded_parts(const char* path) {
    sys::FileStream in;
    in.openRead(path);
    web::EncodedPartScan scan;
    std::vector<std::uint8_t> piece(65536);
    for (bool first = true; in.ok() && !scan.found(); first = false) {
        const std::int64_t left = in.size() - in.position();
        if (left <= 0) break;
        const auto count = static_cast<std::size_t>(std::min<std::int64_t>(left, std::int64_t(piece.size())));
        in.read(std::span(piece.data(), count));
        if (!in.ok()) break;
        const std::span<const std::uint8_t> bytes(piece.data(), count);
        if (first && !web::startsAsMail(bytes)) break;
        scan.feed(bytes);
    }
    scan.finish();
    in.close();
    return scan.found() ? 1 : 0;
}

}  // extern "C"
