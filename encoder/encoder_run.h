// SPDX-License-Identifier: MIT
// The encoder's run-wide state: the plan of the sections, the source, where the sections go,
// how many threads write them and what the console shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kq/encode.h"
#include "kq/detail/kernels.h"
#include "kq/detail/section_plan.h"
#include "kqsys/directory.h"
#include "kqsys/file_stream.h"
#include "kqsys/spool.h"

namespace enc {

struct EncoderRun {
    // The mode (letterCount 0: none loaded yet), the names and the cut as start-up gathers
    // them; once the encoder has accepted them, the encoder's plan.
    kq::SectionPlan plan;
    kq::Encoder encoder;          // checks the plan and writes the sections
    std::string definitionsPath;
    std::string sourcePath;       // as messages show it: the full path, or "(standard input)"
    sys::FileStream sourceStream;
    bool sourceIsStandardInput = false;
    sys::Spool sourceSpool;       // standard input that is no regular file, copied
    sys::Directory directory;     // where the section files go
    bool toStandardOutput = false;  // -o -: the sections go to standard output, one after another
    unsigned jobs = 1;              // threads that write sections at once (-j)
    unsigned recoveryCount = 0;     // recovery sections written after the data sections (-r)
    std::vector<std::string> written;  // the section files this run wrote (or began)
    // The first section in section order that failed: the file or stream to name and why
    // (empty reason: none known), and the section whose unfinished file was removed.
    struct Failure {
        bool failed = false;
        std::string where;
        std::string reason;
        std::string removedSection;
    };
    Failure failure;
    bool sourceChanged = false;  // the failure: the source changed while it was read
    std::uint16_t progressMark = 0;  // tick count at the last percentage update
    bool showProgress = false;       // the console is a terminal: percentages are shown
    kq::Kernels kernels = kq::bestKernels();  // the road of the group codec and CRC-32
};

}  // namespace enc
