// SPDX-License-Identifier: MIT
// The page's entry points into the programs' run logic (WebAssembly). Decoding reads the
// page's inputs where its script holds them (web/page_input.h) and writes the rebuilt files to
// disk through the script, or keeps them in memory, until the script has taken them, with what
// the run said of each (web/page_store.h). Encoding takes the options as the program's command
// line (its entry builds the argument list a user would type, so that a change of the command
// line is a line or two here) and the program's start-up, which reads the source and the
// definitions where the page's glue (web/kq_glue.js) lays them out in Emscripten's in-memory
// file system and plans the sections through the library's encoder; that encoder then writes
// the sections into memory, where the glue takes them. The console reaches the page through
// standard output.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "encoder/recovery_files.h"
#include "encoder/start_up.h"
#include "kq/encode.h"
#include "kq/detail/file_registry.h"
#include "kqsys/console.h"
#include "kqsys/process.h"
#include "kqsys/ticks.h"
#include "web/page_decode.h"
#include "web/page_input.h"
#include "web/page_store.h"

namespace {

// What the encoder's command line offers beyond -s and -c; the page hides the other controls.
enum Feature : int {
    sizePerSection = 1,    // -b SIZE
    longName = 2,          // --short-names when the file's own name is not carried
    recoverySections = 4,  // -r R or -r P%
};
constexpr int encoderFeatures = sizePerSection | longName | recoverySections;

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> parts;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        parts.emplace_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return parts;
}

// The files of the last decoding run, until the page has taken them, and what the run said
// of them, as JSON (see kq_web_decode).
std::unique_ptr<web::PageStore> decoded;
std::vector<const std::pair<const std::string, web::PageStore::Entry>*> decodedFiles;
std::string decodedOutcome;

// The section files of the last encoding run, data sections then recovery sections, until the
// page has taken them.
std::vector<kq::EncodedSection> encoded;

// The percentage at the start of each block of data lines, as the program shows it on a
// terminal (the page's bar follows it).
class EncodeProgress final : public kq::EncodeEvents {
public:
    explicit EncodeProgress(enc::EncoderRun& run) : run_(run) {}
    void linesStarting(std::int64_t position, std::int64_t size) override {
        if (sys::percentDue(run_.progressMark)) sys::showPercent("\r", position, size);
    }

private:
    enc::EncoderRun& run_;
};

// The sections of a run that start-up planned, into memory; the program's closing lines.
sys::ExitStatus encodeIntoMemory(enc::EncoderRun& run) {
    EncodeProgress progress(run);
    const kq::EncodeOutcome outcome = run.encoder.encode(run.sourceStream, encoded, run.showProgress ? &progress : nullptr);
    if (run.showProgress) sys::consoleWrite("\r");
    if (outcome.error != kq::EncodeError::none) {
        const bool inSource = outcome.error == kq::EncodeError::sourceFailed;
        run.failure = {true, inSource ? run.sourcePath : std::string("(memory)"),
                       inSource ? run.sourceStream.failureReason() : std::string(kq::encodeErrorText(outcome.error)), {}};
    } else {
        enc::writeRecoverySections(run, &encoded);
    }
    run.sourceStream.close();
    if (!run.failure.failed) {
        sys::consoleLine("Done!");
        return sys::ExitStatus::success;
    }
    encoded.clear();
    std::string line = "An I/O error occured";
    if (!run.failure.reason.empty()) line += ": " + sys::consoleSafe(run.failure.where) + ": " + run.failure.reason;
    sys::consoleLine(line);
    return sys::ExitStatus::failure;
}

// text as a JSON string, quotes included.
std::string jsonText(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (u < 0x20 || u == 0x7f) {
            constexpr std::string_view hex = "0123456789abcdef";
            out.append("\\u00").push_back(hex[u >> 4]);
            out.push_back(hex[u & 15]);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

std::string jsonNumbers(const std::vector<unsigned>& numbers) {
    std::string out = "[";
    for (std::size_t i = 0; i < numbers.size(); ++i) out.append(i == 0 ? "" : ",").append(std::to_string(numbers[i]));
    return out + "]";
}

std::string_view verdictName(kq::Verdict verdict) {
    switch (verdict) {
        case kq::Verdict::ok: return "ok";
        case kq::Verdict::crcError: return "crcError";
        case kq::Verdict::lastSectionMissing: return "lastSectionMissing";
        case kq::Verdict::keptAsItWas: return "kept";
        case kq::Verdict::nameTaken: return "nameTaken";
        case kq::Verdict::notWritten: return "notWritten";
    }
    return "";
}

// {"files": [{"name", "verdict", "missing", "corrupted", "notWritten": [{"cause", "sections"}],
// "cause", "rebuilt", "needed"}] in the report's order, "unread": [names of inputs that could not be read], "noData": no input held
// a section}. The cause is why the file's bytes could not all be written, when they could not;
// rebuilt, the sections written from recovery sections; needed, how many more sections (lost
// ones or recovery sections) a rebuild from recovery sections still wants, 0 when none came.
std::string outcomeJson(const dec::RunOutcome& outcome, const web::PageStore& store) {
    std::string out = "{\"files\":[";
    for (std::size_t i = 0; i < outcome.files.size(); ++i) {
        const kq::FileVerdict& v = outcome.files[i];
        const auto file = store.files().find(v.name);
        const std::string cause = !v.cause.empty()                ? v.cause
                                  : file != store.files().end() ? file->second.file.failureReason()
                                                                : std::string{};
        out.append(i == 0 ? "{" : ",{").append("\"name\":").append(jsonText(v.name));
        out.append(",\"verdict\":\"").append(verdictName(v.verdict)).append("\"");
        out.append(",\"missing\":").append(jsonNumbers(v.missing)).append(",\"corrupted\":").append(jsonNumbers(v.corrupted));
        out.append(",\"notWritten\":[");
        for (std::size_t n = 0; n < v.notWritten.size(); ++n) {
            out.append(n == 0 ? "{" : ",{").append("\"cause\":").append(jsonText(v.notWritten[n].cause));
            out.append(",\"sections\":").append(jsonNumbers(v.notWritten[n].numbers)).append("}");
        }
        out.append("]");
        out.append(",\"cause\":").append(jsonText(cause));
        out.append(",\"rebuilt\":").append(jsonNumbers(v.repair.rebuilt));
        out.append(",\"needed\":").append(std::to_string(v.repair.needed)).append("}");
    }
    out.append("],\"unread\":[");
    for (std::size_t i = 0; i < outcome.unreadInputs.size(); ++i) out.append(i == 0 ? "" : ",").append(jsonText(outcome.unreadInputs[i]));
    out.append("],\"noData\":").append(outcome.noDataFound ? "true" : "false").append("}");
    return out;
}

}  // namespace

extern "C" {

// Bit flags of Feature: the options of the encoder that the page may offer.
EMSCRIPTEN_KEEPALIVE int kq_web_features() { return encoderFeatures; }

// Runs the decoder over the page's inputs: names one a line, sizes[i] the size of input i;
// onDisk: the rebuilt files go to files the page's script opens (else into memory). The files
// stay, written out, until kq_web_release_files, in order of their names; kq_web_outcome
// says what the run made of them.
EMSCRIPTEN_KEEPALIVE void kq_web_decode(const char* names, const double* sizes, int count, int onDisk) {
    const std::vector<std::string> lines = splitLines(names);
    std::vector<web::PageInputInfo> inputs;
    for (int i = 0; i < count; ++i) {
        inputs.push_back({i < static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(i)] : std::string{},
                          static_cast<std::int64_t>(sizes[i])});
    }
    decoded = std::make_unique<web::PageStore>(onDisk != 0);
    decodedFiles.clear();
    const dec::RunOutcome outcome = web::decodePageInputs(inputs, *decoded);
    decoded->flushFiles();
    for (const auto& file : decoded->files()) decodedFiles.push_back(&file);
    decodedOutcome = outcomeJson(outcome, *decoded);
}

EMSCRIPTEN_KEEPALIVE const char* kq_web_outcome() { return decodedOutcome.c_str(); }
// The script's number of file i on disk, or -1 when it is in memory.
EMSCRIPTEN_KEEPALIVE int kq_web_file_disk(int i) { return decodedFiles[static_cast<std::size_t>(i)]->second.file.disk(); }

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
    return static_cast<double>(decodedFiles[static_cast<std::size_t>(i)]->second.file.fileSize());
}
EMSCRIPTEN_KEEPALIVE void kq_web_release_files() {
    decodedFiles.clear();
    decoded.reset();
}

// Encodes one source as kqencode [-s LINES] [-b SIZE] [--short-names] [-r RECOVERY] -c MODE PATH
// would, into memory: the section files stay there, in the order written, until
// kq_web_release_sections. A count of 0 and an empty size or recovery leave their option out;
// the size and the recovery sections go as the user typed them ("60k", "3", "10%"), for the
// program's start-up to judge.
// Returns the program's exit status: 0 when the sections were written, else the run ended on
// an error, which its console says.
EMSCRIPTEN_KEEPALIVE int kq_web_encode(const char* sourcePath, const char* mode, int linesPerSection,
                                       const char* sectionSize, int carryLongName, const char* recovery) {
    std::vector<std::string> arguments;
    if (linesPerSection > 0) arguments.insert(arguments.end(), {"-s", std::to_string(linesPerSection)});
    if ((encoderFeatures & sizePerSection) != 0 && *sectionSize != '\0') arguments.insert(arguments.end(), {"-b", sectionSize});
    if ((encoderFeatures & longName) != 0 && carryLongName == 0) arguments.emplace_back("--short-names");
    if ((encoderFeatures & recoverySections) != 0 && *recovery != '\0') arguments.insert(arguments.end(), {"-r", recovery});
    arguments.insert(arguments.end(), {"-c", mode, sourcePath});

    encoded.clear();
    enc::EncoderRun run;
    run.progressMark = sys::tickCount();
    const enc::CommandLine commandLine = enc::parseCommandLine(arguments);
    if (const auto status = enc::startUp(run, commandLine)) return sys::exitCode(*status);
    return sys::exitCode(encodeIntoMemory(run));
}

EMSCRIPTEN_KEEPALIVE int kq_web_section_count() { return static_cast<int>(encoded.size()); }
EMSCRIPTEN_KEEPALIVE const char* kq_web_section_name(int i) { return encoded[static_cast<std::size_t>(i)].fileName.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* kq_web_section_text(int i) { return encoded[static_cast<std::size_t>(i)].text.data(); }
EMSCRIPTEN_KEEPALIVE double kq_web_section_size(int i) { return static_cast<double>(encoded[static_cast<std::size_t>(i)].text.size()); }
EMSCRIPTEN_KEEPALIVE void kq_web_release_sections() { encoded = {}; }

}  // extern "C"
