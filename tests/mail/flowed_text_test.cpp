// SPDX-License-Identifier: MIT
// Unflowing format=flowed text: soft breaks, DelSp, space-stuffing, quote depths, the
// signature separator and line ends, and the same result whatever pieces the text comes in.
#include <gtest/gtest.h>

#include "decoder/flowed_text.h"

namespace {

// A table of texts drives the unflowing code, each row holding an input, the DelSp setting and the
// exact output. The first test feeds each row in two pieces for each split point and then byte by
// byte, so whatever the state carries between calls must not change the result. The second test
// runs two texts through one state. The calls keep one order: set delSp, pass the pieces to
// unflow, call finishUnflow once, and only then compare the output.
struct FlowedCase {
    const char* what;
    bool delSp;
    std::string_view in;
    std::string_view out;
};

// Whether two lines join depends on the space before the break and on equal quote depth: "> a "
// and "> b " have depth 1 and join, while "> a " followed by "b" stays two lines. With DelSp the
// space goes as well, so "BEG " and "IN" give "BEGIN".
const FlowedCase flowedCases[] = {
    {"hard lines pass as they are", false, "one\ntwo\n\nthree\n", "one\ntwo\n\nthree\n"},
    {"a soft break joins, keeping the space", false, "Hello \nworld\n", "Hello world\n"},
    {"a paragraph of three lines", false, "a b \nc d \ne\nnext\n", "a b c d e\nnext\n"},
    {"DelSp=yes takes the space out with the break", true, "KQencode BEG\x20\nIN [A.TXT]\n", "KQencode BEGIN [A.TXT]\n"},
    {"DelSp=yes leaves hard lines alone", true, "a\nb \nc\n", "a\nbc\n"},
    {"of several spaces only the last is the break's", true, "a  \nb\n", "a b\n"},
    {"stuffing at depth 0 goes", false, " From here\n  two\n >x\n", "From here\n two\n>x\n"},
    {"quoted lines keep their prefix", false, "> quoted\n>> deeper\n> > mixed\n>>x\n", "> quoted\n>> deeper\n> > mixed\n>>x\n"},
    {"a quoted paragraph is joined under one prefix", false, "> a \n> b \n> c\n", "> a b c\n"},
    {"a change of depth ends the paragraph", false, "> a \nb\n>> c \n> d\n", "> a \nb\n>> c \n> d\n"},
    {"a deeper line after a flowed one", false, "> a \n>>> b\n", "> a \n>>> b\n"},
    {"the signature separator is never flowed", false, "text\n-- \nsig\n", "text\n-- \nsig\n"},
    {"a quoted signature separator neither", false, "> -- \n> sig\n", "> -- \n> sig\n"},
    {"CR LF line ends are kept", false, "a \r\nb\r\nc\r\n", "a b\r\nc\r\n"},
    {"a lone CR is content", false, "a\rb \nc\n", "a\rb c\n"},
    {"a space before a lone CR is content", false, "a \rb\n", "a \rb\n"},
    {"an empty line ends a paragraph", false, "a \n\nb\n", "a \nb\n"},
    {"the last line without a line end", false, "a \nb", "a b"},
    {"a flowed last line keeps its line end", false, "a \n", "a \n"},
    {"a flowed last line without one, DelSp", true, "a ", "a"},
    {"a CR at the very end", false, "a\r", "a\r"},
    {"empty text", false, "", ""},
    {"a line of quote marks only", false, ">>\n>\n", ">>\n>\n"},
    {"a stuffed space alone after the marks", false, "> \n> b\n", "> \n> b\n"},
    {"a header line broken by a flowing writer", false,
     "KQencode BEGIN [NOTES.TGZ] [1/3] \nwith more\nTN200ABCDEFGH\n",
     "KQencode BEGIN [NOTES.TGZ] [1/3] with more\nTN200ABCDEFGH\n"},
};

// unflow appends to out, so the pieces' results collect in one string. A split equal to the text's
// length is still valid for substr and gives an empty second piece.
std::string unflowPieces(const FlowedCase& c, std::size_t split) {
    dec::FlowedState state;
    state.delSp = c.delSp;
    std::string out;
    dec::unflow(state, c.in.substr(0, split), out);
    dec::unflow(state, c.in.substr(split), out);
    dec::finishUnflow(state, out);
    return out;
}

TEST(FlowedText, UnflowsEachCaseWhateverPiecesItComesIn) {
    for (const FlowedCase& c : flowedCases) {
        SCOPED_TRACE(c.what);
        // The bound is inclusive so that an empty piece comes first once and last once; the empty
        // text still gets one round. For "a \nb", split 2 parts the trailing space from its line
        // end.
        for (std::size_t split = 0; split <= c.in.size(); ++split) {
            EXPECT_EQ(unflowPieces(c, split), c.out) << "split at " << split;
        }
        dec::FlowedState state;
        state.delSp = c.delSp;
        std::string out;
        // The view covers the loop variable, which is gone after this step, so anything needed
        // later has to be held in the state as bytes.
        for (const char ch : c.in) dec::unflow(state, std::string_view(&ch, 1), out);
        dec::finishUnflow(state, out);
        EXPECT_EQ(out, c.out) << "a byte at a time";
    }
}

TEST(FlowedText, StateIsReadyForTheNextTextAfterFinishing) {
    dec::FlowedState state;
    state.delSp = true;
    std::string out;
    dec::unflow(state, "> open \n", out);
    dec::finishUnflow(state, out);
    EXPECT_EQ(out, "> open\n");
    // unflow appends, so without clearing, the first text would still stand in front of the
    // second.
    out.clear();
    dec::unflow(state, "x\n", out);
    dec::finishUnflow(state, out);
    EXPECT_EQ(out, "x\n") << "nothing of the last text may join the next";
    EXPECT_TRUE(state.delSp);
}

}  // namespace
