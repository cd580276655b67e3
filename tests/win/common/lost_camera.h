// After a camera is pulled out under a running graph: the window's graph-event messages of the next
// three seconds give exactly one report, a lost camera, and leave the capture state torn down.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>

#include "common/capture.h"

namespace ostrel::test {

inline void expectOneLostCameraReportAndTornDownState(win::CaptureState& state, HWND window) {
    using namespace std::chrono_literals;
    int reports = 0, lost = 0;
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < end) {
        MSG msg;
        while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) {
            if (msg.message != win::kGraphEventMessage) continue;
            const win::GraphEvents events = state.HandleGraphEvents();
            if (events != win::GraphEvents::none) ++reports;
            if (events == win::GraphEvents::lost) ++lost;
        }
        Sleep(20);
    }
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(state.graphRuns());
    EXPECT_EQ(state.cameraFilter(), nullptr);
    EXPECT_TRUE(state.devicePath().empty());
    EXPECT_EQ(state.sizeIndex(), -1);
    EXPECT_TRUE(state.lists().sizes.empty());
    std::int32_t value = 0;
    EXPECT_EQ(state.ControlGet(19, &value), E_POINTER) << "no register access after the camera is gone";
}

}  // namespace ostrel::test
