// SPDX-License-Identifier: MIT
// The table of values by file name: every name made is found again, through the table's
// growth, at the same address; names never made, prefixes and case variants included, are not.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kq/detail/name_table.h"

namespace {

std::string nameOf(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "N%d.BIN", i);
    return name;
}

TEST(NameTable, FindsEveryNameMadeAtOneAddressThroughGrowth) {
    kq::NameTable<int> table;
    EXPECT_EQ(table.find("N0.BIN"), nullptr) << "an empty table";
    EXPECT_FALSE(table.contains(""));
    std::vector<int*> made;
    constexpr int count = 20000;  // many growths
    for (int i = 0; i < count; ++i) {
        int& value = table[nameOf(i)];
        EXPECT_EQ(value, 0) << "a value made is value-initialised";
        value = i + 1;
        made.push_back(&value);
    }
    EXPECT_EQ(table.size(), std::size_t{count});
    for (int i = 0; i < count; ++i) {
        const int* found = table.find(nameOf(i));
        ASSERT_EQ(found, made[static_cast<std::size_t>(i)]) << nameOf(i);
        EXPECT_EQ(*found, i + 1);
        EXPECT_EQ(&table[nameOf(i)], found) << "operator[] of a known name makes nothing";
    }
    EXPECT_EQ(table.size(), std::size_t{count});
    for (const std::string& missing : std::vector<std::string>{"", "N", "N1", "n1.bin", "N1.BIN ", "N1.BI", std::string("N1\0.BIN", 7), "N20000.BIN"})
        EXPECT_FALSE(table.contains(missing)) << missing;
}

TEST(NameTable, TheEmptyNameAndNamesOfNulBytesAreNamesLikeOthers) {
    kq::NameTable<int> table;
    table[""] = 1;
    table[std::string("a\0b", 3)] = 2;
    table["a"] = 3;
    ASSERT_NE(table.find(""), nullptr);
    EXPECT_EQ(*table.find(""), 1);
    ASSERT_NE(table.find(std::string("a\0b", 3)), nullptr);
    EXPECT_EQ(*table.find(std::string("a\0b", 3)), 2);
    ASSERT_NE(table.find("a"), nullptr);
    EXPECT_EQ(*table.find("a"), 3);
    EXPECT_EQ(table.size(), 3U);
}

}  // namespace
