// MediaType: copies that own their format block and pUnk, comparison and the video header access.
#include <gtest/gtest.h>

#include <dshow.h>

#include "base/media_type.h"

namespace ostrel::win {
namespace {

// Counts its references, to see pUnk taken and given back.
class Counted : public IUnknown {
public:
    // A stack object that is never deleted; its count shows pUnk being taken and given back.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    ULONG references = 1;
};

// The two header kinds get different frame times, so a test can tell which one was read; the
// subtype is always RGB24, whatever the compression.
MediaType videoType(const GUID& format, LONG width, LONG height, DWORD compression) {
    MediaType type;
    type->majortype = MEDIATYPE_Video;
    type->subtype = MEDIASUBTYPE_RGB24;
    type->formattype = format;
    BITMAPINFOHEADER* header = nullptr;
    if (format == FORMAT_VideoInfo) {
        auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type.allocFormat(sizeof(VIDEOINFOHEADER)));
        info->AvgTimePerFrame = 333333;
        header = &info->bmiHeader;
    } else {
        auto* info = reinterpret_cast<VIDEOINFOHEADER2*>(type.allocFormat(sizeof(VIDEOINFOHEADER2)));
        info->AvgTimePerFrame = 400000;
        header = &info->bmiHeader;
    }
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = width;
    header->biHeight = height;
    header->biCompression = compression;
    return type;
}

TEST(MediaType, CopyOwnsItsFormatAndReference) {
    Counted unknown;
    MediaType original = videoType(FORMAT_VideoInfo, 640, 480, BI_RGB);
    // The AddRef stands for the reference a MediaType gives back on clear or destruction, so the
    // count is 2.
    original->pUnk = &unknown;
    unknown.AddRef();
    {
        MediaType copy(original);
        EXPECT_NE(copy->pbFormat, original->pbFormat);
        EXPECT_TRUE(copy == original);
        // The copy takes its own pUnk reference (3) and its own format block.
        EXPECT_EQ(unknown.references, 3u);

        // The CoTaskMem form for out parameters, and its owner.
        UniqueMediaTypePtr handedOut(createMediaType(copy.get()));
        ASSERT_TRUE(handedOut);
        EXPECT_TRUE(mediaTypesEqual(*handedOut, original.get()));
        EXPECT_EQ(unknown.references, 4u);

        // A move hands over the reference without a new one and leaves the source empty, with no
        // format block.
        MediaType moved(std::move(copy));
        EXPECT_TRUE(copy.empty());
        EXPECT_EQ(copy->pbFormat, nullptr);
        EXPECT_EQ(unknown.references, 4u);
    }
    // The scope's end gives back the references of moved and handedOut: 4 to 2.
    EXPECT_EQ(unknown.references, 2u);
    // clear gives back pUnk, frees the format block and sets cbFormat to 0.
    original.clear();
    EXPECT_EQ(unknown.references, 1u);
    EXPECT_TRUE(original.empty());
    EXPECT_EQ(original->cbFormat, 0u);
}

TEST(MediaType, ComparesTypesAndFormatBlocks) {
    const MediaType base = videoType(FORMAT_VideoInfo, 640, 480, BI_RGB);
    struct Case {
        const char* name;
        MediaType other;
        bool equal;
    };
    MediaType otherSubtype = base;
    otherSubtype->subtype = MEDIASUBTYPE_YUY2;
    MediaType noFormat = base;
    // Same format type but no block: not equal, so the format bytes take part in the comparison.
    noFormat.allocFormat(0);
    const Case cases[] = {
        {"same", base, true},
        {"other size", videoType(FORMAT_VideoInfo, 320, 240, BI_RGB), false},
        {"other format type", videoType(FORMAT_VideoInfo2, 640, 480, BI_RGB), false},
        {"other subtype", otherSubtype, false},
        {"no format block", noFormat, false},
    };
    for (const Case& c : cases) EXPECT_EQ(base == c.other, c.equal) << c.name;

    // Patterns: GUID_NULL matches anything; a given format type needs the same block.
    MediaType pattern;
    EXPECT_TRUE(mediaTypeMatches(base.get(), pattern.get()));
    pattern->majortype = MEDIATYPE_Video;
    EXPECT_TRUE(mediaTypeMatches(base.get(), pattern.get()));
    pattern->subtype = MEDIASUBTYPE_YUY2;
    EXPECT_FALSE(mediaTypeMatches(base.get(), pattern.get()));
    EXPECT_TRUE(mediaTypeMatches(base.get(), base.get()));
    // A pattern with a format type and block needs the same bytes; 320x240 differs from 640x480.
    EXPECT_FALSE(mediaTypeMatches(base.get(), videoType(FORMAT_VideoInfo, 320, 240, BI_RGB).get()));
}

TEST(MediaType, FindsTheBitmapHeaderInBothVideoHeaders) {
    const MediaType info = videoType(FORMAT_VideoInfo, 640, 480, MAKEFOURCC('M', 'J', 'P', 'G'));
    const MediaType info2 = videoType(FORMAT_VideoInfo2, 1280, -720, MAKEFOURCC('H', '2', '6', '4'));
    ASSERT_NE(info.bitmapHeader(), nullptr);
    // bmiHeader comes after two RECTs (32 bytes), two DWORDs (8) and the REFERENCE_TIME (8): 48
    // bytes in.
    EXPECT_EQ(reinterpret_cast<const BYTE*>(info.bitmapHeader()) - info->pbFormat, 48);
    EXPECT_EQ(info.bitmapHeader()->biWidth, 640);
    EXPECT_EQ(averageTimePerFrame(info.get()), 333333);
    ASSERT_NE(info2.bitmapHeader(), nullptr);
    // VIDEOINFOHEADER2 adds four DWORDs and then a union and a reserved DWORD before bmiHeader: 48
    // + 16 + 8 = 72.
    EXPECT_EQ(reinterpret_cast<const BYTE*>(info2.bitmapHeader()) - info2->pbFormat, 72);
    // A negative height, meaning a top-down image, is kept as given.
    EXPECT_EQ(info2.bitmapHeader()->biHeight, -720);
    EXPECT_EQ(info2.bitmapHeader()->biCompression, MAKEFOURCC('H', '2', '6', '4'));
    EXPECT_EQ(averageTimePerFrame(info2.get()), 400000);

    // A block too short for its header, or another format type, has no bitmap header.
    MediaType shortBlock = info;
    // One byte short of the whole header is enough for no bitmap header.
    shortBlock->cbFormat = sizeof(VIDEOINFOHEADER) - 1;
    EXPECT_EQ(shortBlock.bitmapHeader(), nullptr);
    shortBlock->cbFormat = sizeof(VIDEOINFOHEADER);
    MediaType wave = info;
    wave->formattype = FORMAT_WaveFormatEx;
    EXPECT_EQ(wave.bitmapHeader(), nullptr);
    // A type other than the two video headers also gives no frame time, which reads as 0.
    EXPECT_EQ(averageTimePerFrame(wave.get()), 0);
    MediaType empty;
    // A default MediaType has no format block at all.
    EXPECT_EQ(empty.bitmapHeader(), nullptr);
}

}  // namespace
}  // namespace ostrel::win
