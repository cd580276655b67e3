/*
 * Checks the camera-record helpers against hand-built device paths. The tests cover which paths
 * count as family or second-generation cameras, and how fillCameraRecords numbers cameras that
 * share a name. They also check that it cuts names and paths into fixed 128-character records
 * without passing the given capacity, and when selectsCamera accepts a path. The helpers at the
 * top convert between ASCII test text and the wide strings the records hold.
 */
#include "common/camera_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace ostrel::win {
namespace {

// Widens byte by byte, so it suits only ASCII text.
WString w(std::string_view text) { return WString(text.begin(), text.end()); }
// Stops at the first zero and keeps each character's low byte, so the length checks below depend
// on each field holding a terminator.
std::string narrow(const WChar* text) {
    std::string out;
    for (; *text; ++text) out.push_back(static_cast<char>(*text));
    return out;
}

// The vendor and product must appear in lowercase, even inside a full moniker. A path can be
// second generation without being family: pid_0040 under vid_a547 is one such path. An empty path
// is neither.
TEST(CameraRecords, FamilyAndGenerationByDevicePath) {
    struct Case {
        const char* path;
        bool family;
        bool secondGeneration;
    } cases[] = {
        {R"(@device:pnp:\\?\usb#vid_0547&pid_abcd&mi_00#6&1a2b&0&0000#{65e8773d})", true, false},
        {"usb#vid_0547&pid_ab1f&mi_00", true, false},
        {"usb#vid_0547&pid_db01", true, false},
        {"usb#vid_0547&pid_ab20&mi_00", false, false},
        {"usb#VID_0547&PID_ABCD&MI_00", false, false},
        {"usb#VID_A547&PID_0001", false, false},
        {"usb#vid_a547&pid_003f&mi_00", true, true},
        {"usb#vid_a547&pid_0040&mi_00", false, true},
        {"usb#vid_046d&pid_0825", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isFamilyCamera(w(c.path)), c.family) << c.path;
        EXPECT_EQ(isSecondGenerationCamera(w(c.path)), c.secondGeneration) << c.path;
    }
}

// Each path ends in the camera's list position, so a record's path shows which input produced it.
std::vector<FoundCamera> cameras(std::initializer_list<const char*> names) {
    std::vector<FoundCamera> found;
    unsigned n = 0;
    for (const char* name : names) found.push_back({w(name), w("usb#vid_a547&pid_0001&mi_00#" + std::to_string(n++))});
    return found;
}

// Twins get " #n" counting from one in list order. A name that occurs once, even one ending in a
// digit, stays as it is.
TEST(CameraRecords, EqualNamesGetNumbersInListOrder) {
    struct Case {
        std::vector<FoundCamera> found;
        std::vector<std::string> expected;
    } cases[] = {
        {cameras({"Cam", "Scope", "Cam", "Cam"}), {"Cam #1", "Scope", "Cam #2", "Cam #3"}},
        {cameras({"Cam", "Cam"}), {"Cam #1", "Cam #2"}},
        {cameras({"Cam 2"}), {"Cam 2"}},
        // Compared on the names as found: a camera already called "Cam #1" is not the first twin.
        {cameras({"Cam #1", "Cam", "Cam"}), {"Cam #1", "Cam #1", "Cam #2"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        std::vector<CameraRecord> records(c.found.size() + 1);
        ASSERT_EQ(fillCameraRecords(c.found, records.data(), kCameraRecordCapacity), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(narrow(records[i].friendlyName), c.expected[i]) << "record " << i;
            // The path is copied unchanged, so numbering touches only the friendly name.
            EXPECT_EQ(WString(records[i].devicePath), c.found[i].devicePath);
        }
    }
}

// Every write stays inside the record's 128 characters, terminator included; the rest is zero.
TEST(CameraRecords, LongNamesAndPathsAreCutInsideTheRecord) {
    // The 126-character twins leave no room for a three-character suffix plus terminator, so the
    // name itself is shortened to 124.
    std::vector<FoundCamera> found = {
        {w(std::string(200, 'N')), w("usb#vid_0547&pid_abcd#" + std::string(300, 'p'))},
        {w(std::string(126, 'T')), w("usb#vid_0547&pid_abce#1")},
        {w(std::string(126, 'T')), w("usb#vid_0547&pid_abce#2")},
        {w("Short"), w("usb#vid_0547&pid_abce#3")},
    };
    CameraRecord records[5];
    // The 0xAB fill makes any byte left untouched recognisable, both beyond the last record and in
    // unused field tails.
    std::memset(records, 0xAB, sizeof records);
    ASSERT_EQ(fillCameraRecords(found, records, 4), 4u);

    EXPECT_EQ(narrow(records[0].friendlyName), std::string(127, 'N'));
    EXPECT_EQ(narrow(records[0].devicePath).size(), 127u);
    EXPECT_EQ(records[0].devicePath[127], 0);
    // The twins keep their numbers; their own text gives way.
    EXPECT_EQ(narrow(records[1].friendlyName), std::string(124, 'T') + " #1");
    EXPECT_EQ(narrow(records[2].friendlyName), std::string(124, 'T') + " #2");
    // "Short" fills indices 0 to 4 and its terminator sits at 5, so from 6 onward the fill must
    // have been replaced by zeros.
    for (std::size_t i = 6; i < 128; ++i) ASSERT_EQ(records[3].friendlyName[i], 0) << i;
    // Nothing after the fourth record was touched.
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&records[4])[0], 0xAB);
}

TEST(CameraRecords, NeverWritesPastTheCapacity) {
    std::vector<FoundCamera> found;
    for (int i = 0; i < 20; ++i) found.push_back({w("Cam"), w("usb#vid_0547&pid_abcd#" + std::to_string(i))});
    CameraRecord records[kCameraRecordCapacity + 1];
    std::memset(records, 0xAB, sizeof records);
    // Twenty cameras exceed the room, so the returned count is capped.
    EXPECT_EQ(fillCameraRecords(found, records, kCameraRecordCapacity), kCameraRecordCapacity);
    // Numbering counts all twins, also those beyond the room.
    EXPECT_EQ(narrow(records[15].friendlyName), "Cam #16");
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&records[kCameraRecordCapacity])[0], 0xAB);
    EXPECT_EQ(fillCameraRecords(found, nullptr, kCameraRecordCapacity), 0u);
}

// An empty choice accepts any family camera. A chosen path must match the candidate exactly, and a
// path outside the family is refused even when chosen.
TEST(CameraRecords, SelectionByDevicePath) {
    const WString twin1 = w("@device:sw:{860BB310}\\usb#vid_a547&pid_0001&mi_00#1");
    const WString twin2 = w("@device:sw:{860BB310}\\usb#vid_a547&pid_0001&mi_00#2");
    const WString foreign = w("@device:sw:{860BB310}\\usb#vid_046d&pid_0825&mi_00#1");
    EXPECT_TRUE(selectsCamera({}, twin1));
    EXPECT_FALSE(selectsCamera({}, foreign)) << "only family cameras are ever taken";
    EXPECT_TRUE(selectsCamera(twin2, twin2));
    EXPECT_FALSE(selectsCamera(twin2, twin1));
    EXPECT_FALSE(selectsCamera(twin1.substr(0, twin1.size() - 1), twin1)) << "a prefix is another path";
    EXPECT_FALSE(selectsCamera(foreign, foreign));
}

}  // namespace
}  // namespace ostrel::win
