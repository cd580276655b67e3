// The family table and the naming of cameras that share a product string.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <optional>
#include <string>

#include "discovery.h"

using namespace ostrel;

TEST(FamilyTable, RowsInOrder) {
    const auto& rows = familyTable();
    struct Case {
        std::size_t row;  // 1-based
        const char* id;
    };
    const Case cases[] = {{1, "vid_0547&pid_abcd"}, {5, "vid_0547&pid_ab01"}, {6, "vid_0547&pid_db01"},
                          {7, "vid_0547&pid_ab04"}, {34, "vid_0547&pid_ab1f"}, {35, "vid_a547&pid_0001"},
                          {97, "vid_a547&pid_003f"}};
    // Row numbers in the cases are 1-based, so each one is shifted down by one to index the table.
    // The row's data() is compared as a C string, so each row must end in a NUL right after its
    // id.
    for (const auto& c : cases) EXPECT_STREQ(rows[c.row - 1].data(), c.id) << "row " << c.row;
    // The checks at rows 35 and 97, with pid_0011 inside and pid_0040 outside, expect the vid_a547
    // rows to run from pid_0001 to pid_003f.
    EXPECT_TRUE(inFamily("vid_a547&pid_0011"));
    EXPECT_FALSE(inFamily("vid_a547&pid_0040"));
    EXPECT_FALSE(inFamily("vid_046d&pid_0825"));
    // Membership is an exact string match. An upper-case spelling of row 1 is not found, so
    // callers must lower-case ids before asking.
    EXPECT_FALSE(inFamily("VID_0547&PID_ABCD")) << "ids are lower-case";
}

namespace {
// Builds devices whose only set field is displayname; the rest is value-initialised. strcpy has no
// bound, so each name must fit displayname with its NUL.
std::vector<OstrelDevice> named(std::initializer_list<const char*> names) {
    std::vector<OstrelDevice> out;
    for (const char* n : names) {
        OstrelDevice d{};
        std::strcpy(d.displayname, n);
        out.push_back(d);
    }
    return out;
}
// Reads each displayname up to its first NUL, so whole vectors of names can be compared with one
// EXPECT_EQ.
std::vector<std::string> names(const std::vector<OstrelDevice>& devices) {
    std::vector<std::string> out;
    for (const auto& d : devices) out.emplace_back(d.displayname);
    return out;
}
}  // namespace

// Only names that occur more than once get " #k", numbered from 1 in order of appearance. For
// {"X","Y","X"}, X occurs twice and becomes "X #1" and "X #2", while Y stays as it is. "X" and "X
// #1" are different strings, so neither is renamed.
TEST(DuplicateNames, SuffixOnlyWhereNamesRepeat) {
    struct Case {
        std::vector<OstrelDevice> in;
        std::vector<std::string> out;
    };
    const Case cases[] = {
        {named({"X", "Y", "X"}), {"X #1", "Y", "X #2"}},
        {named({"X"}), {"X"}},
        {named({"A", "B"}), {"A", "B"}},
        {named({"X", "X", "X", "Y", "Y"}), {"X #1", "X #2", "X #3", "Y #1", "Y #2"}},
        {named({"X", "X #1"}), {"X", "X #1"}},
    };
    // Each case is copied because markDuplicateNames edits its vector in place and the case table
    // is const.
    for (auto c : cases) {
        markDuplicateNames(c.in);
        EXPECT_EQ(names(c.in), c.out);
    }
}

// The longest product string a descriptor holds is 126 characters: twins of such names keep their
// suffix, and so stay apart, with the name shortened to make room.
TEST(DuplicateNames, LongNamesGiveWayToTheSuffix) {
    // Eleven twins give three-character suffixes " #1" to " #9" and four-character " #10" and "
    // #11". The name keeps at most 127 minus the suffix length. For a name of 124: " #1" leaves
    // room for 124, so it is kept whole, while " #10" leaves 123, so one character goes. For a
    // name of 127, " #1" cuts it to 124.
    for (const std::size_t length : {123u, 124u, 125u, 126u, 127u}) {
        const std::string name(length, 'n');
        std::vector<OstrelDevice> devices;
        for (int i = 0; i < 11; ++i) devices.push_back(named({name.c_str()}).front());
        markDuplicateNames(devices);
        for (std::size_t i = 0; i < devices.size(); ++i) {
            const std::string suffix = " #" + std::to_string(i + 1);
            const std::string got = devices[i].displayname;
            const std::string kept = name.substr(0, std::min(length, 127 - suffix.size()));
            EXPECT_EQ(got, kept + suffix) << "name of " << length << ", twin " << i + 1;
        }
    }
}

// A "#n" place follows a whole vid&pid id and defaults to 1. Zero, an empty number, a sign,
// letters after the digits or an overlong number reject the id. Text after an id with no '#' is
// ignored.
TEST(CameraIds, ParseAndPrint) {
    struct Case {
        const char* id;
        std::optional<CameraId> parsed;  // nothing: the id names no camera
    };
    const Case cases[] = {
        {"vid_a547&pid_0001", CameraId{0xa547, 0x0001, 1}},
        {"vid_a547&pid_0001#2", CameraId{0xa547, 0x0001, 2}},
        {"vid_a547&pid_0001#1", CameraId{0xa547, 0x0001, 1}},
        {"vid_0547&pid_abcd#16", CameraId{0x0547, 0xabcd, 16}},
        {"vid_a547&pid_0001xyz", CameraId{0xa547, 0x0001, 1}},  // trailing text was always ignored
        {"", CameraId{0, 0, 1}},                                // opens the first device, as before
        {"vid_a547#2", CameraId{0xa547, 0, 1}},                 // a suffix counts only after a whole id
        {"vid_a547&pid_0001#0", std::nullopt},
        {"vid_a547&pid_0001#", std::nullopt},
        {"vid_a547&pid_0001#-1", std::nullopt},
        {"vid_a547&pid_0001#2b", std::nullopt},
        {"vid_a547&pid_0001#1234567890", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = parseCameraId(c.id);
        // An assert rather than an expect, so a mismatch stops the case before c.parsed is
        // dereferenced.
        ASSERT_EQ(parsed.has_value(), c.parsed.has_value()) << c.id;
        if (!parsed) continue;
        EXPECT_EQ(parsed->vendor, c.parsed->vendor) << c.id;
        EXPECT_EQ(parsed->product, c.parsed->product) << c.id;
        EXPECT_EQ(parsed->place, c.parsed->place) << c.id;
    }
    // Place 1 prints with no suffix, and other places print as "#n". Both numbers are four
    // lower-case hex digits. The round trip with place 16 checks that the printed suffix parses
    // back.
    EXPECT_EQ(cameraIdText(0xa547, 0x0001, 1), "vid_a547&pid_0001");
    EXPECT_EQ(cameraIdText(0x0547, 0xabcd, 3), "vid_0547&pid_abcd#3");
    EXPECT_EQ(parseCameraId(cameraIdText(0xffff, 0xffff, 16))->place, 16u);
}
