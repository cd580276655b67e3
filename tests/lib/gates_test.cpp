// The exported gates with a null handle: each writes its entry line and refuses.
#include <gtest/gtest.h>

#include <functional>

#include "ostrel.h"
#include "trace_capture.h"

using ostrel::testing::TraceCapture;

namespace {
void onFrame(uint32_t, void*) {}
}

// Each gate given a null handle must return OSTREL_E_INVALIDARG and write exactly one trace line.
// A null line in a case checks only the count. The capture is made inside the loop so each case
// sees only its own lines.
TEST(Gates, NullHandleIsRefusedAndLogged) {
    int32_t v = 0;
    char buf[4];
    struct Case {
        const char* what;
        std::function<OstrelResult()> call;
        const char* line;
    };
    // The expected lines show the formats: plain integers for ids and values, "(nil)" for a null
    // handle, and 0 for a null file name in record.
    const Case cases[] = {
        {"put", [] { return Ostrel_put(nullptr, 17, -3); }, "Ostrel_put: id = 17, val = -3"},
        {"get", [&] { return Ostrel_get(nullptr, 17, &v); }, nullptr},
        {"range", [&] { return Ostrel_range(nullptr, 2, &v, nullptr, &v); }, nullptr},
        {"start", [&] { return Ostrel_start(nullptr, buf, onFrame, nullptr); }, nullptr},
        {"stop", [] { return Ostrel_stop(nullptr); }, "Ostrel_stop: (nil)"},
        {"pull", [&] { return Ostrel_pull(nullptr, buf); }, nullptr},
        {"record", [] { return Ostrel_record(nullptr, nullptr); }, "Ostrel_record: h = (nil), file = 0"},
    };
    for (const auto& c : cases) {
        TraceCapture trace;
        EXPECT_EQ(c.call(), OSTREL_E_INVALIDARG) << c.what;
        const auto lines = trace.messages();
        ASSERT_EQ(lines.size(), 1u) << c.what;
        if (c.line) {
            EXPECT_EQ(lines[0], c.line) << c.what;
        }
    }
}

// With null output pointers, get and range still write a single line each, carrying the ids, every
// pointer and the result in hex.
TEST(Gates, ResultLinesShowPointersOnFailure) {
    int32_t v = 0;
    TraceCapture trace;
    Ostrel_get(nullptr, 20, nullptr);
    Ostrel_range(nullptr, 2, nullptr, nullptr, nullptr);
    const auto lines = trace.messages();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Ostrel_get: id = 20, val = (nil), hr = 0x80070057");
    EXPECT_EQ(lines[1], "Ostrel_range: id = 2, min = (nil), max = (nil), def = (nil), hr = 0x80070057");
    (void)v;
}

// Close returns nothing, so the trace line is the only thing to check.
TEST(Gates, CloseWithNullOnlyLogs) {
    TraceCapture trace;
    Ostrel_close(nullptr);
    EXPECT_EQ(trace.messages(), std::vector<std::string>{"Ostrel_close: (nil)"});
}

// The version call must write no trace line at all.
TEST(Gates, VersionIsConstantAndSilent) {
    TraceCapture trace;
    EXPECT_STREQ(Ostrel_version(), "1.33015.20261024");
    EXPECT_TRUE(trace.messages().empty());
}

TEST(Gates, StartLogsItsArguments) {
    TraceCapture trace;
    // A non-null context prints in hex with a 0x prefix, while the null arguments beside it print
    // as "(nil)".
    Ostrel_start(nullptr, nullptr, nullptr, reinterpret_cast<void*>(0x10));
    EXPECT_EQ(trace.messages().at(0), "Ostrel_start: h = (nil), buf = (nil), fun = (nil), ctx = 0x10");
}
