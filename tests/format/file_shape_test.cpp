// SPDX-License-Identifier: MIT
// The shape of a rebuilt file and the decoder's mark: what a section says of its file, which
// sections can be of one file, and a mark that stands only for its own name and shape.
#include <gtest/gtest.h>

#include "kq/detail/file_shape.h"

namespace {

kq::ParsedSection sectionOf(unsigned number, unsigned count, std::uint32_t offset, std::uint32_t size, std::uint32_t fileCrc) {
    kq::ParsedSection s;
    s.header.sectionNumber = static_cast<std::uint16_t>(number);
    s.header.sectionCount = static_cast<std::uint16_t>(count);
    s.header.sectionOffset = offset;
    s.header.sectionSize = size;
    s.header.fileCrc = fileCrc;
    s.mode = {3, 4, 64};
    return s;
}

// Every section of a file of 3 sections of 285 bytes (the last of 30) says one shape; what
// changes the count, the mode, the full size or the CRC is another file.
TEST(FileShape, SectionsOfOneFileAndOfAnother) {
    const kq::FileShape first = kq::shapeOf(sectionOf(1, 3, 0, 285, 0x1111));
    const kq::FileShape last = kq::shapeOf(sectionOf(3, 3, 570, 30, 0xABCD));
    EXPECT_EQ(first.fullSectionSize, 285);
    EXPECT_FALSE(first.crcKnown) << "a section but the last says nothing of the whole file's CRC";
    EXPECT_EQ(last.fullSectionSize, 285) << "the last section's offset over the sections before it";
    EXPECT_TRUE(last.crcKnown);
    EXPECT_EQ(last.fileSize, 600);
    EXPECT_TRUE(kq::sameFile(first, last));
    kq::FileShape learned = first;
    kq::learnShape(learned, last);
    EXPECT_TRUE(learned.crcKnown);

    kq::ParsedSection otherMode = sectionOf(2, 3, 285, 285, 0);
    otherMode.mode = {4, 5, 85};
    kq::ParsedSection otherAlphabet = sectionOf(2, 3, 285, 285, 0);
    otherAlphabet.digitTable.digits['A'] = 7;
    const kq::FileShape others[] = {
        kq::shapeOf(sectionOf(2, 4, 285, 285, 0)),      // another count
        kq::shapeOf(otherMode),
        kq::shapeOf(otherAlphabet),
        kq::shapeOf(sectionOf(2, 3, 190, 190, 0)),      // another full size
        kq::shapeOf(sectionOf(3, 3, 570, 30, 0xABCE)),  // another CRC
        kq::shapeOf(sectionOf(3, 3, 570, 31, 0xABCD)),  // another length
    };
    for (const kq::FileShape& other : others) EXPECT_FALSE(kq::sameFile(learned, other));
    EXPECT_TRUE(kq::sameFile(kq::FileShape{}, others[0])) << "an unknown shape agrees with any";
}

// A mark gives back the shape it was written for, for its own name only; anything else is no mark.
TEST(FileShape, MarksStandForTheirOwnNameAndShape) {
    kq::FileShape shape = kq::shapeOf(sectionOf(1, 3, 0, 285, 0));
    const kq::FileShape whole = kq::shapeOf(sectionOf(3, 3, 570, 30, 0xABCD));
    for (const kq::FileShape& s : {shape, whole, kq::FileShape{}}) {
        const std::string text = kq::markText(s, "notes tar.gz");
        EXPECT_EQ(kq::markedShape(text, "notes tar.gz"), s) << text;
        EXPECT_EQ(kq::markedShape(text, "NOTES.TAR"), std::nullopt) << "a file renamed since: " << text;
    }
    for (const char* text : {"", "kqdecode 2 3 3 4 0 285 - - A", "kqdecode 1 3 3 4 0 285 - A", "kqdecode 1 x 3 4 0 285 - - A",
                             "kqdecode 1 3 3 4 0 285 abcd - A", "kqdecode 1 3 3 4 0 285 - 600 A"}) {
        EXPECT_EQ(kq::markedShape(text, "A"), std::nullopt) << text;
    }
}

}  // namespace
