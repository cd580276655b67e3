// Transfers from ostrel.ds on a virtual camera, as a TWAIN application receives them through Wine's
// data source manager: the native bitmap and the memory strips checked pixel by pixel against the
// camera's colour bars, the BMP file left for an independent reader (twain_bmp_check), and the row and
// channel order for the hosts that want them turned.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "support/test_support.h"
#include "test_pattern.h"
#include "twain_app.h"
#include "plug.h"

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;

constexpr UINT kSnap = 0x8067;

std::size_t strideOf(std::int32_t width) { return (static_cast<std::size_t>(width) * 24 + 31) / 32 * 4; }

// Pixel (x, y from the top) of a 24-bit image whose rows are stored bottom-up unless topDown; the
// channel order as stored (blue first unless swapped).
vcam::Rgb pixelAt(const std::uint8_t* rows, std::int32_t width, std::int32_t height, int x, int y, bool topDown,
                  bool swapped) {
    const int row = topDown ? y : height - 1 - y;
    const std::uint8_t* p = rows + row * strideOf(width) + 3 * x;
    return swapped ? vcam::Rgb{p[0], p[1], p[2]} : vcam::Rgb{p[2], p[1], p[0]};
}

// The eight bars in the top half, and the grey ramp's dark end at the bottom left.
void expectPicture(const std::uint8_t* rows, std::int32_t width, std::int32_t height, bool topDown, bool swapped,
                   const std::string& what) {
    for (int bar = 0; bar < 8; ++bar) {
        const int x = (2 * bar + 1) * width / 16;
        for (const int y : {2, int(height / 4)}) {
            const vcam::Rgb got = pixelAt(rows, width, height, x, y, topDown, swapped), want = vcam::kBarColours[bar];
            const int error = std::max({std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b)});
            EXPECT_LE(error, 40) << what << ": bar " << bar << " at (" << x << "," << y << ")";
        }
    }
    const vcam::Rgb dark = pixelAt(rows, width, height, 1, height - 2, topDown, swapped);
    EXPECT_LE(std::max({int(dark.r), int(dark.g), int(dark.b)}), 40) << what << ": the ramp's dark end";
}

class TwainTransferTest : public ::testing::Test {
protected:
    // A child works with the source and the camera its parent installed and plugged.
    static bool isChild() { return GetEnvironmentVariableW(L"OSTREL_TWAIN_EXPECT_SWAPPED", nullptr, 0) != 0; }
    static void SetUpTestSuite() {
        if (isChild()) return;
        TwainApp::installSource();
        vcam::dshow::unplugAll();
        vcam::dshow::plug("g2", binaryDir() + L"\\ostrel-vcam.dll");
    }
    static void TearDownTestSuite() {
        if (!isChild()) vcam::dshow::unplugAll();
    }

    // Opens and enables the source with its window until a snap offers a transfer of a real picture;
    // leaves the source in state 6 with the image's size in width and height.
    void readyWithPicture(TwainApp& app) {
        ASSERT_EQ(app.openManager(), TWRC_SUCCESS);
        ASSERT_EQ(app.openSource(), TWRC_SUCCESS);
        ASSERT_EQ(app.enable(true), TWRC_SUCCESS);
        const HWND window = findAcquisitionWindow();
        ASSERT_NE(window, nullptr);
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            app.pump(200ms);
            PostMessageW(window, kSnap, 0, 0);
            ASSERT_TRUE(app.waitFor(MSG_XFERREADY));
            TW_IMAGEINFO info{};
            ASSERT_EQ(app.toSource(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
            width = static_cast<TW_UINT16>(info.ImageWidth);
            height = info.ImageLength;
            if (width > 0 && height > 0) {
                // A picture shown, not only a format: a native transfer proves it, and is given back.
                // Without a picture yet it fails and leaves the offer standing.
                TW_HANDLE probe = nullptr;
                if (app.toSource(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &probe) == TWRC_XFERDONE) {
                    ASSERT_NE(probe, nullptr);
                    GlobalFree(probe);
                    TW_PENDINGXFERS pending{};
                    ASSERT_EQ(app.toSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
                    return;
                }
                EXPECT_EQ(probe, nullptr);
                EXPECT_EQ(app.status(), TWCC_OPERATIONERROR);
            }
            TW_PENDINGXFERS pending{};
            app.toSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
        }
        FAIL() << "no picture from the virtual camera";
    }

    // A memory transfer into a block of `length` bytes that the source may grow.
    std::vector<std::uint8_t> memoryTransfer(TwainApp& app, TW_UINT32 length, TW_IMAGEMEMXFER& transfer) {
        HGLOBAL block = GlobalAlloc(GHND, length);
        transfer = {};
        transfer.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
        transfer.Memory.Length = length;
        transfer.Memory.TheMem = GlobalLock(block);
        EXPECT_EQ(app.toSource(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &transfer), TWRC_XFERDONE);
        const auto* data = static_cast<const std::uint8_t*>(transfer.Memory.TheMem);
        std::vector<std::uint8_t> copy(data, data + transfer.BytesWritten);
        HGLOBAL now = GlobalHandle(transfer.Memory.TheMem);
        GlobalUnlock(now);
        GlobalFree(now);
        return copy;
    }

    std::int32_t width = 0, height = 0;
};

TEST_F(TwainTransferTest, NativeMemoryAndFileTransfersHoldTheCameraPicture) {
    TwainApp app;
    readyWithPicture(app);
    const HWND window = findAcquisitionWindow();
    saveScreenshot(window, L"twain_acquisition_window");

    // Native: a bottom-up DIB with its header, no colour table.
    PostMessageW(window, kSnap, 0, 0);
    ASSERT_TRUE(app.waitFor(MSG_XFERREADY));
    TW_HANDLE native = nullptr;
    ASSERT_EQ(app.toSource(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &native), TWRC_XFERDONE);
    ASSERT_NE(native, nullptr);
    {
        const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(native));
        EXPECT_EQ(header->biSize, 40u);
        EXPECT_EQ(header->biWidth, width);
        EXPECT_EQ(header->biHeight, height);
        EXPECT_EQ(header->biBitCount, 24);
        EXPECT_EQ(header->biSizeImage, strideOf(width) * height);
        EXPECT_EQ(GlobalSize(native), 40 + strideOf(width) * height);
        expectPicture(reinterpret_cast<const std::uint8_t*>(header) + 40, width, height, false, false, "native");
        GlobalUnlock(native);
        GlobalFree(native);
    }
    TW_PENDINGXFERS pending{};
    ASSERT_EQ(app.toSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);

    // Memory: the whole image in one strip, in a block grown from 64 kB.
    TW_SETUPMEMXFER setup{};
    ASSERT_EQ(app.toSource(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
    EXPECT_EQ(setup.Preferred, static_cast<TW_UINT32>(width * height * 3));
    TW_IMAGEMEMXFER transfer{};
    const std::vector<std::uint8_t> strip = memoryTransfer(app, 65536, transfer);
    EXPECT_EQ(transfer.BytesPerRow, strideOf(width));
    EXPECT_EQ(transfer.Columns, static_cast<TW_UINT32>(width));
    EXPECT_EQ(transfer.Rows, static_cast<TW_UINT32>(height));
    EXPECT_EQ(transfer.Memory.Length, strideOf(width) * height);
    ASSERT_EQ(strip.size(), strideOf(width) * height);
    expectPicture(strip.data(), width, height, false, false, "memory");
    ASSERT_EQ(app.toSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);

    // File: a BMP file where the application asked for it; twain_bmp_check reads it with ImageMagick.
    const std::wstring path = buildDir() + L"\\twain\\snap.bmp";
    CreateDirectoryW((buildDir() + L"\\twain").c_str(), nullptr);
    DeleteFileW(path.c_str());
    TW_SETUPFILEXFER file{};
    std::strcpy(file.FileName, narrow(buildDir() + L"\\twain\\missing\\snap.bmp").c_str());
    EXPECT_EQ(app.toSource(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &file), TWRC_FAILURE);
    std::strcpy(file.FileName, narrow(path).c_str());
    ASSERT_EQ(app.toSource(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &file), TWRC_SUCCESS);
    ASSERT_EQ(app.toSource(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_XFERDONE);
    const std::string bytes = readFile(path);
    ASSERT_EQ(bytes.size(), 54 + strideOf(width) * height);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    expectPicture(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 54, width, height, false, false, "file");
    writeFile(buildDir() + L"\\twain\\snap.txt", std::to_string(width) + " " + std::to_string(height) + "\n");
    ASSERT_EQ(app.toSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);

    ASSERT_EQ(app.toSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
    EXPECT_EQ(app.disable(), TWRC_SUCCESS);
    EXPECT_EQ(app.closeSource(), TWRC_SUCCESS);
    EXPECT_EQ(app.closeManager(), TWRC_SUCCESS);
}

// The application's block as its TW_MEMORY flags describe it: a handle is locked and written through
// its lock (and grown), through the manager and directly. What cannot hold the image is refused with
// nothing written and the offer kept, so a good block then gets the picture.
TEST_F(TwainTransferTest, MemoryTransfersHonourTheBlocksFlags) {
    TwainApp app;
    readyWithPicture(app);
    const std::size_t bytes = strideOf(width) * height;
    PostMessageW(findAcquisitionWindow(), kSnap, 0, 0);
    ASSERT_TRUE(app.waitFor(MSG_XFERREADY));

    // Refused: nothing written, still state 6.
    std::uint8_t onStack[16] = {};
    HGLOBAL notGrowable = GlobalAlloc(GMEM_FIXED, 16);
    struct Refusal {
        const char* what;
        TW_MEMORY memory;
        TW_UINT16 cc;
    };
    const Refusal refusals[] = {
        {"null block", {TWMF_APPOWNS | TWMF_POINTER, 65536, nullptr}, TWCC_BADVALUE},
        {"16 bytes on the stack", {TWMF_APPOWNS | TWMF_POINTER, 16, onStack}, TWCC_BADVALUE},
        {"a handle that is none", {TWMF_APPOWNS | TWMF_HANDLE, 16, onStack}, TWCC_BADVALUE},
        {"owned by the source", {TWMF_DSOWNS | TWMF_POINTER, 16, notGrowable}, TWCC_BADVALUE},
    };
    for (const bool direct : {false, true})
        for (const Refusal& r : refusals) {
            TW_IMAGEMEMXFER transfer{};
            transfer.BytesWritten = 77;
            transfer.Memory = r.memory;
            const TW_UINT16 rc = direct ? app.direct(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &transfer)
                                        : app.toSource(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &transfer);
            EXPECT_EQ(rc, TWRC_FAILURE) << r.what;
            EXPECT_EQ(app.status(), r.cc) << r.what;
            EXPECT_EQ(transfer.BytesWritten, 77u) << r.what;
            TW_IMAGEINFO info{};
            EXPECT_EQ(app.toSource(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS) << r.what << ": not in state 6";
        }
    EXPECT_EQ(onStack[0], 0);
    GlobalFree(notGrowable);

    // A handle too small for the image, then one large enough: written through their locks.
    for (const bool direct : {false, true}) {
        HGLOBAL block = GlobalAlloc(GHND, direct ? bytes : 16);
        TW_IMAGEMEMXFER transfer{};
        transfer.Memory = {TWMF_APPOWNS | TWMF_HANDLE, static_cast<TW_UINT32>(direct ? bytes : 16), block};
        const TW_UINT16 rc = direct ? app.direct(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &transfer)
                                    : app.toSource(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &transfer);
        ASSERT_EQ(rc, TWRC_XFERDONE) << (direct ? "directly" : "through the manager");
        EXPECT_EQ(transfer.BytesWritten, bytes);
        EXPECT_EQ(transfer.Memory.Length, bytes);
        const HGLOBAL handed = static_cast<HGLOBAL>(transfer.Memory.TheMem);
        ASSERT_GE(GlobalSize(handed), bytes);
        const auto* rows = static_cast<const std::uint8_t*>(GlobalLock(handed));
        ASSERT_NE(rows, nullptr) << "not handed back as a handle";
        expectPicture(rows, width, height, false, false, direct ? "handle, directly" : "handle");
        GlobalUnlock(handed);
        EXPECT_EQ(GlobalFlags(handed) & GMEM_LOCKCOUNT, 0u) << "left locked";
        GlobalFree(handed);
        TW_PENDINGXFERS pending{};
        ASSERT_EQ(app.toSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    }
    app.shutDown();
}

// Enabled without its window, the source opens the camera all the same: the transfer offered at once
// hands over the camera's picture, not an empty image.
TEST_F(TwainTransferTest, WithoutTheWindowTheNativeTransferHoldsTheCameraPicture) {
    TwainApp app;
    ASSERT_EQ(app.openManager(), TWRC_SUCCESS);
    ASSERT_EQ(app.openSource(), TWRC_SUCCESS);
    ASSERT_EQ(app.enable(false), TWRC_SUCCESS);
    ASSERT_TRUE(app.waitFor(MSG_XFERREADY));
    const HWND window = findAcquisitionWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));

    TW_IMAGEINFO info{};
    ASSERT_EQ(app.toSource(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    width = info.ImageWidth;
    height = info.ImageLength;
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);
    TW_HANDLE native = nullptr;
    ASSERT_EQ(app.toSource(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &native), TWRC_XFERDONE);
    ASSERT_NE(native, nullptr);
    {
        const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(native));
        EXPECT_EQ(header->biWidth, width);
        EXPECT_EQ(header->biHeight, height);
        EXPECT_EQ(GlobalSize(native), 40 + strideOf(width) * height);
        expectPicture(reinterpret_cast<const std::uint8_t*>(header) + 40, width, height, false, false, "no window");
        GlobalUnlock(native);
        GlobalFree(native);
    }
    EXPECT_FALSE(IsWindowVisible(window));
    TW_PENDINGXFERS pending{};
    ASSERT_EQ(app.toSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    ASSERT_EQ(app.toSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
    EXPECT_EQ(app.disable(), TWRC_SUCCESS);
    EXPECT_EQ(app.closeSource(), TWRC_SUCCESS);
    EXPECT_EQ(app.closeManager(), TWRC_SUCCESS);
}

// Applications that read bitmaps top-down are known by their identity.
TEST_F(TwainTransferTest, TopDownRowsForTheHostsThatWantThem) {
    struct Case {
        const char* manufacturer;
        const char* product;
        bool topDown;
    };
    const Case cases[] = {{"Adobe Systems", "Photoshop", true},
                          {"Adob", "Photoshop", false},
                          {"Media Cybernetics", "Image-Pro Plus 7.0", true}};
    for (const Case& c : cases) {
        TwainApp app(c.manufacturer, c.product);
        readyWithPicture(app);
        PostMessageW(findAcquisitionWindow(), kSnap, 0, 0);
        ASSERT_TRUE(app.waitFor(MSG_XFERREADY));
        TW_IMAGEMEMXFER transfer{};
        const std::vector<std::uint8_t> strip = memoryTransfer(app, strideOf(width) * height, transfer);
        ASSERT_EQ(strip.size(), strideOf(width) * height) << c.manufacturer;
        expectPicture(strip.data(), width, height, c.topDown, false, c.manufacturer);
        app.shutDown();
    }
}

// The channel order belongs to the host program: "imagecounter.exe" gets red first unless the
// registry says otherwise for it. The same tests run as such a host in a child process.
TEST_F(TwainTransferTest, ChannelOrderOfTheHostProgram) {
    const std::wstring host = binaryDir() + L"\\imagecounter.exe";
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    copyFileOrThrow(self, host);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Ostrel\\Twain", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegDeleteValueW(key, L"BGRimagecounter.exe");
    const std::wstring child = quoted(host) + L" --gtest_filter=TwainTransferTest.ChildTransfer";
    SetEnvironmentVariableW(L"OSTREL_TWAIN_EXPECT_SWAPPED", L"1");
    const ChildResult swapped = runChild(child, 120s);
    EXPECT_EQ(swapped.exitCode, 0u) << swapped.output;
    EXPECT_NE(swapped.output.find("[       OK ] TwainTransferTest.ChildTransfer"), std::string::npos) << swapped.output;

    // Stored for the host (a value above 1 counts as 1; 0 turns the default off).
    const DWORD off = 0;
    RegSetValueExW(key, L"BGRimagecounter.exe", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), sizeof(off));
    SetEnvironmentVariableW(L"OSTREL_TWAIN_EXPECT_SWAPPED", L"0");
    const ChildResult plain = runChild(child, 120s);
    EXPECT_EQ(plain.exitCode, 0u) << plain.output;
    EXPECT_NE(plain.output.find("[       OK ] TwainTransferTest.ChildTransfer"), std::string::npos) << plain.output;
    RegDeleteValueW(key, L"BGRimagecounter.exe");
    RegCloseKey(key);
    SetEnvironmentVariableW(L"OSTREL_TWAIN_EXPECT_SWAPPED", nullptr);
    DeleteFileW(host.c_str());
}

// Runs only as the child of ChannelOrderOfTheHostProgram.
TEST_F(TwainTransferTest, ChildTransfer) {
    wchar_t expect[8] = {};
    if (!GetEnvironmentVariableW(L"OSTREL_TWAIN_EXPECT_SWAPPED", expect, 8)) GTEST_SKIP() << "a child's test";
    const bool swapped = expect[0] == L'1';
    TwainApp app;
    readyWithPicture(app);
    PostMessageW(findAcquisitionWindow(), kSnap, 0, 0);
    ASSERT_TRUE(app.waitFor(MSG_XFERREADY));
    TW_IMAGEMEMXFER transfer{};
    const std::vector<std::uint8_t> strip = memoryTransfer(app, strideOf(width) * height, transfer);
    ASSERT_EQ(strip.size(), strideOf(width) * height);
    expectPicture(strip.data(), width, height, false, swapped, swapped ? "red first" : "blue first");
    app.shutDown();
}

}  // namespace
}  // namespace ostrel::test
