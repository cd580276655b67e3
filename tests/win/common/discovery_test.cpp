// Discovery against the system device enumerator under Wine, with video inputs the test registers:
// family cameras of both generations, identical twins, a foreign camera and a path in upper case.
#include "common/discovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "common/trace_tail.h"
#include "common/video_inputs.h"
#include "plug.h"
#include "support/test_support.h"

namespace ostrel::win {
namespace {

using namespace ostrel::test;

// The devices of the listing that this test registered (other cameras of the prefix are left out).
template <typename Item, typename Path>
std::vector<Item> ours(const std::vector<Item>& items, const std::vector<std::wstring>& mine, Path path) {
    // Keeps the items whose path is in mine, in the listing's own order, so a test can check order
    // and ignore any other cameras the machine has.
    std::vector<Item> out;
    for (const auto& item : items)
        if (std::find(mine.begin(), mine.end(), path(item)) != mine.end()) out.push_back(item);
    return out;
}

// Members initialise in declaration order: COM first, then the inputs, and only then the paths
// that inputs.add registers.
struct Cameras : ::testing::Test {
    ComScope com;
    VideoInputs inputs;
    // Alphabetical instance names: the enumerator lists them in that order.
    std::wstring g1 = inputs.add(L"usb#vid_0547&pid_ab1f&mi_00#7&11&0&0000", L"Ostrel G1");
    // A different vendor id: the test expects it to be left out of every family listing.
    std::wstring foreign = inputs.add(L"usb#vid_046d&pid_0825&mi_00#7&12&0&0000", L"Other Cam");
    // twin1 and twin2 share the vendor, product and friendly name and differ only in their
    // instance part.
    std::wstring twin1 = inputs.add(L"usb#vid_a547&pid_0001&mi_00#7&13&0&0000", L"Ostrel G2");
    std::wstring twin2 = inputs.add(L"usb#vid_a547&pid_0001&mi_00#7&14&0&0000", L"Ostrel G2");
    // The family vendor id written in upper case; the test expects this path to be left out.
    std::wstring upper = inputs.add(L"usb#VID_0547&PID_ABCD&MI_00#7&15&0&0000", L"Upper Cam");
    // Shares the twins' vendor id with another product id; the test expects it to be left out.
    std::wstring outside = inputs.add(L"usb#vid_a547&pid_0040&mi_00#7&16&0&0000", L"Not Ostrel");
    // Every registered path, so ours() filters to exactly these six whatever else is plugged in.
    std::vector<std::wstring> mine{g1, foreign, twin1, twin2, upper, outside};
};

TEST_F(Cameras, TwainListKeepsFamilyCamerasWithTheirOwnNames) {
    // A stale entry that must vanish: listCameras replaces what the vector held and does not
    // append to it.
    std::vector<CameraEntry> list{{L"stale", L"stale", {}}};
    listCameras(list);
    const auto found = ours(list, mine, [](const CameraEntry& e) { return e.devicePath; });
    // Three of the six survive, g1 and the two twins, in the enumerator's alphabetical order.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].devicePath, g1);
    EXPECT_EQ(found[0].friendlyName, L"Ostrel G1");
    EXPECT_EQ(found[1].devicePath, twin1);
    EXPECT_EQ(found[2].devicePath, twin2);
    EXPECT_EQ(found[1].friendlyName, L"Ostrel G2") << "twins are told apart by their paths only";
    EXPECT_EQ(found[2].friendlyName, L"Ostrel G2");
    for (const auto& entry : found) EXPECT_TRUE(entry.moniker);
    for (const auto& entry : list) EXPECT_NE(entry.devicePath, L"stale");
}

TEST_F(Cameras, FilterListingNumbersTwinsAndLogs) {
    const TraceTail trace;
    // One record more than the capacity, filled with 0xCD, so a write past the returned count
    // would show in the spare bytes.
    CameraRecord records[kCameraRecordCapacity + 1];
    std::memset(records, 0xCD, sizeof records);
    const unsigned count = Ostrel_enum(records, kCameraRecordCapacity);
    std::vector<CameraRecord> all(records, records + count);
    const auto found = ours(all, mine, [](const CameraRecord& r) { return std::wstring(r.devicePath); });
    ASSERT_EQ(found.size(), 3u);
    EXPECT_STREQ(found[0].friendlyName, L"Ostrel G1");
    // Twins are numbered in listing order, e.g. the second "Ostrel G2" becomes "Ostrel G2 #2"; a
    // single camera keeps its plain name.
    EXPECT_STREQ(found[1].friendlyName, L"Ostrel G2 #1");
    EXPECT_STREQ(found[2].friendlyName, L"Ostrel G2 #2");
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&records[count])[0], 0xCD) << "nothing past the records";

    const auto lines = trace.messages();
    // At least the opening line, the three AddDevice lines and the closing count.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines.front(), "Ostrel_enum");
    EXPECT_EQ(lines.back(), "Ostrel_enum: " + std::to_string(count));
    const auto logged = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(logged("AddDevice: ok, Ostrel G1, " + narrow(g1)));
    EXPECT_TRUE(logged("AddDevice: ok, Ostrel G2, " + narrow(twin1))) << "logged before the numbering";
    EXPECT_TRUE(logged("AddDevice: ok, Ostrel G2, " + narrow(twin2)));
    // The upper-case path is never logged as added.
    EXPECT_FALSE(logged("AddDevice: ok, Upper Cam, " + narrow(upper)));
}

TEST_F(Cameras, SelectionByDevicePath) {
    SelectedCamera chosen = selectCamera(twin2);
    EXPECT_TRUE(chosen.filter) << "the moniker binds";
    EXPECT_TRUE(chosen.secondGeneration);
    EXPECT_EQ(chosen.devicePath, twin2);

    chosen = selectCamera(g1);
    EXPECT_TRUE(chosen.filter);
    EXPECT_FALSE(chosen.secondGeneration);

    // The last path was never registered, so selection must also fail on a device the enumerator
    // doesn't know.
    for (const auto& absent : {foreign, upper, outside, videoInputPath(L"usb#vid_0547&pid_abcd&mi_00#gone")}) {
        chosen = selectCamera(absent);
        EXPECT_FALSE(chosen.filter) << narrow(absent);
        EXPECT_TRUE(chosen.devicePath.empty()) << narrow(absent);
    }
    // An empty wanted path falls back to the first family camera.
    EXPECT_TRUE(selectCamera(L"").filter) << "nothing wanted: the first family camera";
}

// The same cases on the project's virtual cameras, whose monikers bind the real capture filter.
struct VirtualCameras : ::testing::Test {
    void SetUp() override { vcam::dshow::unplugAll(); }
    void TearDown() override { vcam::dshow::unplugAll(); }
    // Unlike the capture tests, the plug number isn't kept; TearDown unplugs everything anyway.
    std::wstring plug(const std::string& spec) {
        const unsigned number = vcam::dshow::plug(spec, binaryDir() + L"\\ostrel-vcam.dll");
        return vcam::dshow::pluggedCamera(number)->devicePath();
    }
    ComScope com;
};

TEST_F(VirtualCameras, FamilyTwinsForeignAndUpperCasePaths) {
    const std::wstring g1 = plug("g1");
    const std::wstring twin1 = plug("g2");
    const std::wstring twin2 = plug("g2");
    const std::wstring foreign = plug("uvc");
    // The instance is given in capitals so the device path keeps "VID_A547" upper case, as checked
    // just below.
    const std::wstring upper = plug("g2:instance=USB#VID_A547&PID_0001&MI_00#7&1&0&0000");
    ASSERT_NE(twin1, twin2);
    ASSERT_NE(upper.find(L"VID_A547"), std::wstring::npos);
    const std::vector<std::wstring> mine{g1, twin1, twin2, foreign, upper};
    // A generic lookup by path for entries and records alike; it returns end() when nothing
    // matches.
    const auto find = [](const auto& items, const std::wstring& path, auto pathOf) {
        return std::find_if(items.begin(), items.end(), [&](const auto& item) { return pathOf(item) == path; });
    };

    std::vector<CameraEntry> list;
    listCameras(list);
    const auto entryPath = [](const CameraEntry& e) { return e.devicePath; };
    const auto entries = ours(list, mine, entryPath);
    EXPECT_EQ(entries.size(), 3u) << "the foreign camera and the upper-case path are not the family's";
    for (const auto& [path, name] : {std::pair{g1, L"Ostrel G1"}, {twin1, L"Ostrel G2"}, {twin2, L"Ostrel G2"}}) {
        const auto entry = find(entries, path, entryPath);
        ASSERT_NE(entry, entries.end()) << narrow(path);
        EXPECT_EQ(entry->friendlyName, name);
        EXPECT_TRUE(entry->moniker);
    }

    const TraceTail trace;
    CameraRecord records[kCameraRecordCapacity];
    const unsigned count = Ostrel_enum(records, kCameraRecordCapacity);
    const auto recordPath = [](const CameraRecord& r) { return std::wstring(r.devicePath); };
    // A record holds the first 127 characters of a path; the virtual cameras' paths are longer.
    const auto held = [](const std::wstring& path) { return path.substr(0, std::size(CameraRecord{}.devicePath) - 1); };
    std::vector<std::wstring> mineHeld;
    for (const auto& path : mine) mineHeld.push_back(held(path));
    const auto found = ours(std::vector<CameraRecord>(records, records + count), mineHeld, recordPath);
    ASSERT_EQ(found.size(), 3u);
    const auto name = [&](const std::wstring& path) {
        const auto record = find(found, held(path), recordPath);
        return record == found.end() ? std::wstring(L"(missing)") : std::wstring(record->friendlyName);
    };
    EXPECT_EQ(name(g1), L"Ostrel G1");
    const std::vector<std::wstring> twins{name(twin1), name(twin2)};
    // The virtual twins' order isn't fixed, so either numbering is accepted.
    EXPECT_TRUE(twins == (std::vector<std::wstring>{L"Ostrel G2 #1", L"Ostrel G2 #2"}) ||
                twins == (std::vector<std::wstring>{L"Ostrel G2 #2", L"Ostrel G2 #1"}))
        << narrow(twins[0]) << ", " << narrow(twins[1]);
    const auto lines = trace.messages();
    // The trace logs the full path, not the truncated one the record holds.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "AddDevice: ok, Ostrel G2, " + narrow(twin2)), lines.end());

    // Selection binds the virtual camera's own filter and tells the generations apart.
    for (const auto& [path, second] : {std::pair{g1, false}, {twin1, true}, {twin2, true}}) {
        const SelectedCamera chosen = selectCamera(path);
        ASSERT_TRUE(chosen.filter) << narrow(path);
        EXPECT_EQ(chosen.devicePath, path);
        EXPECT_EQ(chosen.secondGeneration, second) << narrow(path);
        ComPtr<IEnumPins> pins;
        // Enumerating pins shows the bound object is a working filter, not just a moniker.
        EXPECT_EQ(chosen.filter->EnumPins(pins.put()), S_OK);
    }
    for (const auto& absent : {foreign, upper}) {
        const SelectedCamera chosen = selectCamera(absent);
        EXPECT_FALSE(chosen.filter) << narrow(absent);
        EXPECT_TRUE(chosen.devicePath.empty()) << narrow(absent);
    }
    const std::wstring first = selectCamera(L"").devicePath;
    // Any of the three family cameras is accepted as the first one, since their listing order
    // isn't fixed here.
    EXPECT_TRUE(first == g1 || first == twin1 || first == twin2) << "nothing wanted: a family camera, not " << narrow(first);
}

}  // namespace
}  // namespace ostrel::win
