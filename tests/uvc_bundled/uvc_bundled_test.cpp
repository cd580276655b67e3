// Without a camera: that <libuvc/libuvc.h> resolves to the bundled build (not the system's 0.0.6, which
// lacks these formats), that the new format sits after the old ones, and that the static library links
// and runs. Negotiating and streaming the formats needs a (virtual) camera and is tested with one.
#include <libuvc/libuvc.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#ifndef OSTREL_LIBUVC_HAS_H264_H265_NV12
#error "<libuvc/libuvc.h> is not the bundled libuvc's header"
#endif

// Appended, so every value that existed before keeps its number.
static_assert(UVC_FRAME_FORMAT_H265 == UVC_FRAME_FORMAT_P010 + 1);
static_assert(UVC_FRAME_FORMAT_COUNT == UVC_FRAME_FORMAT_H265 + 1);
static_assert(UVC_FRAME_FORMAT_HEVC == UVC_FRAME_FORMAT_H265);
static_assert(LIBUVC_VERSION_GTE(0, 0, 7));

TEST(BundledLibuvc, StreamFormatsAreDistinctKnownValues) {
    const std::set<int> formats = {UVC_FRAME_FORMAT_MJPEG, UVC_FRAME_FORMAT_H264, UVC_FRAME_FORMAT_H265,
                                   UVC_FRAME_FORMAT_NV12, UVC_FRAME_FORMAT_YUYV};
    EXPECT_EQ(formats.size(), 5u);
    for (int f : formats) {
        EXPECT_GT(f, UVC_FRAME_FORMAT_COMPRESSED) << f;  // a concrete format, not ANY or a class
        EXPECT_LT(f, UVC_FRAME_FORMAT_COUNT) << f;
    }
}

TEST(BundledLibuvc, ContextOpensAndClosesWithoutDevices) {
    for (int round = 0; round < 2; ++round) {
        uvc_context_t* ctx = nullptr;
        ASSERT_EQ(uvc_init(&ctx, nullptr), UVC_SUCCESS);
        ASSERT_NE(ctx, nullptr);
        uvc_device_t** list = nullptr;
        if (uvc_get_device_list(ctx, &list) == UVC_SUCCESS) uvc_free_device_list(list, 1);
        uvc_exit(ctx);
    }
}

TEST(BundledLibuvc, ErrorTextsResolve) {
    const uvc_error_t codes[] = {UVC_SUCCESS, UVC_ERROR_NOT_SUPPORTED, UVC_ERROR_INVALID_MODE, UVC_ERROR_BUSY};
    std::set<std::string> texts;
    for (uvc_error_t code : codes) {
        const char* text = uvc_strerror(code);
        ASSERT_NE(text, nullptr);
        EXPECT_GT(std::strlen(text), 0u);
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), std::size(codes));
}
