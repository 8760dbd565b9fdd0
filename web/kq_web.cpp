// SPDX-License-Identifier: MIT
// The page's entry points into the programs' run logic (WebAssembly). Decoding reads the
// page's inputs where its script holds them (web/page_input.h) and keeps the rebuilt files in
// memory until the script has taken them. Encoding runs the encoder program over Emscripten's
// in-memory file system: the page's glue (web/kq_glue.js) lays the source out there and collects
// the section files; its entry builds the argument list that a user would type, so that a
// change of the program's command line is a line or two here. The console reaches the page
// through standard output.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "encoder/section_files.h"
#include "encoder/start_up.h"
#include "sys/console.h"
#include "sys/ticks.h"
#include "web/mime_hint.h"
#include "web/page_decode.h"
#include "web/page_input.h"
#include "web/page_store.h"

namespace {

// What the encoder's command line offers beyond -s and -c; the page hides the other controls.
enum Feature : int {
    sizePerSection = 1,  // -b SIZE
    longName = 2,        // --short-names when the file's own name is not carried
};
constexpr int encoderFeatures = sizePerSection | longName;

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> parts;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        parts.emplace_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return parts;
}

// The files of the last decoding run, until the page has taken them.
std::unique_ptr<web::PageStore> decoded;
std::vector<const std::pair<const std::string, web::PageStore::Entry>*> decodedFiles;

}  // namespace

extern "C" {

// Bit flags of Feature: the options of the encoder that the page may offer.
EMSCRIPTEN_KEEPALIVE int kq_web_features() { return encoderFeatures; }

// Runs the decoder over the page's inputs: names one a line, sizes[i] the size of input i.
// The rebuilt files stay until kq_web_release_files, in order of their names.
EMSCRIPTEN_KEEPALIVE void kq_web_decode(const char* names, const double* sizes, int count) {
    const std::vector<std::string> lines = splitLines(names);
    std::vector<web::PageInputInfo> inputs;
    for (int i = 0; i < count; ++i) {
        inputs.push_back({i < static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(i)] : std::string{},
                          static_cast<std::int64_t>(sizes[i])});
    }
    decoded = std::make_unique<web::PageStore>();
    decodedFiles.clear();
    web::decodePageInputs(inputs, *decoded);
    for (const auto& file : decoded->files()) decodedFiles.push_back(&file);
}

EMSCRIPTEN_KEEPALIVE int kq_web_file_count() { return static_cast<int>(decodedFiles.size()); }
// A rebuilt file's name as the report shows it (the console's safe text of it): the page's
// button and its download carry that same string.
EMSCRIPTEN_KEEPALIVE const char* kq_web_file_name(int i) {
    static std::string shown;
    shown = sys::consoleSafe(decodedFiles[static_cast<std::size_t>(i)]->first);
    return shown.c_str();
}
EMSCRIPTEN_KEEPALIVE const std::uint8_t* kq_web_file_bytes(int i) {
    return decodedFiles[static_cast<std::size_t>(i)]->second.file.bytes().data();
}
EMSCRIPTEN_KEEPALIVE double kq_web_file_size(int i) {
    return static_cast<double>(decodedFiles[static_cast<std::size_t>(i)]->second.file.bytes().size());
}
EMSCRIPTEN_KEEPALIVE void kq_web_release_files() {
    decodedFiles.clear();
    decoded.reset();
}

// Runs the encoder in the current directory over one source:
// kqencode [-s LINES] [-b SIZE] [--short-names] -c MODE PATH. A count of 0 and an empty size leave their
// option out; the size goes as the user typed it ("60k"), for the program to judge.
EMSCRIPTEN_KEEPALIVE void kq_web_encode(const char* sourcePath, const char* mode, int linesPerSection,
                                        const char* sectionSize, int carryLongName) {
    std::vector<std::string> arguments;
    if (linesPerSection > 0) arguments.insert(arguments.end(), {"-s", std::to_string(linesPerSection)});
    if ((encoderFeatures & sizePerSection) != 0 && *sectionSize != '\0') arguments.insert(arguments.end(), {"-b", sectionSize});
    if ((encoderFeatures & longName) != 0 && carryLongName == 0) arguments.emplace_back("--short-names");
    arguments.insert(arguments.end(), {"-c", mode, sourcePath});

    enc::EncoderRun run;
    run.progressMark = sys::tickCount();
    const enc::CommandLine commandLine = enc::parseCommandLine(arguments);
    if (enc::startUp(run, commandLine)) return;
    if (enc::writeSections(run)) (void)enc::finishRun(run);
}

// 1 when input number index (of size bytes) is mail and holds a quoted-printable or base64
// part (which the page cannot read). Other inputs are not scanned past their start.
EMSCRIPTEN_KEEPALIVE int kq_web_holds_encoded_parts(int index, double size) {
    web::PageInput in(index, static_cast<std::int64_t>(size));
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
    return scan.found() ? 1 : 0;
}

}  // extern "C"
