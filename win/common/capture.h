// The capture state of a host object: the camera's capture filter and its size and codec lists, the
// private capture graph that ends in the frame receiver, the decoder, the frames on their way to the
// host, and every control access to the camera.
//
// Two hosts use it. The TWAIN source's device window (Host::twain) opens a camera by its moniker, builds
// the graph from it and gets decoded frames in three buffers, announced to its preview window. The
// video filter (Host::filter) binds its camera once, builds the graph while its pin streams and gets the
// raw samples queued, the newest four, for its pin to decode with DecodeToSample.
//
// Threads: every operation runs on the host's control thread (the filter: also its pin's thread for
// BuildGraph and StopGraph); frames arrive on the graph's streaming thread and touch only the frame pool
// or the sample queue, the decoder and the frame counters. The filter's controls come from any thread:
// every control access holds the camera's control lock (camera_lock.h), and so does the pin's thread
// while it hands the register access over or takes it away.
#pragma once

#include <control.h>
#include <strmif.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/handles.h"
#include "base/com_ptr.h"
#include "common/camera_lock.h"
#include "common/capture_rules.h"
#include "common/control_routing.h"
#include "common/decoder.h"
#include "common/frame_buffers.h"
#include "common/frame_count.h"

namespace ostrel::win {

struct CameraEntry;

// The message the TWAIN preview window gets for a decoded frame (wParam 1).
inline constexpr UINT kFrameReadyMessage = 0x8066;
// The message the acquisition window gets when the graph has events.
inline constexpr UINT kGraphEventMessage = 0x806A;

// Makes the frame receiver through the deliverable's class factory (the filter asks its exported
// DllGetClassObject); the default makes it directly.
using ReceiverFactory = HRESULT (*)(REFIID iid, void** out);

// What draining the graph's events found.
enum class GraphEvents { none, aborted, lost };

class CaptureState {
public:
    enum class Host { twain, filter };

    explicit CaptureState(Host host, ReceiverFactory factory = nullptr);
    ~CaptureState();
    CaptureState(const CaptureState&) = delete;
    CaptureState& operator=(const CaptureState&) = delete;

    // --- The camera ---
    // TWAIN: takes the entry's moniker, path and name and the indices; the graph is not built yet.
    void setCamera(const CameraEntry& entry, int sizeIndex, int codecIndex);
    // Filter: the camera bound at construction (or again after it was lost), with its lists filled by
    // EnumSize or EnumFormats.
    void setCameraFilter(ComPtr<IBaseFilter> filter, const std::wstring& devicePath);

    // The MJPG sizes of a first-generation camera, one "EnumSize" log line per MJPG capability.
    static FormatLists EnumSize(IBaseFilter* camera);
    // All sizes and codes of a second-generation camera.
    static FormatLists EnumFormats(IBaseFilter* camera);
    // Gives the camera the capability of these indices; false when none matches (the camera keeps its
    // format) or SetFormat fails.
    static bool ApplyFormat(IBaseFilter* camera, int sizeIndex, int codecIndex, const FormatLists& lists);

    // --- The graph ---
    // Builds and runs the graph; false leaves what was made for StopGraph (or CloseCamera).
    bool BuildGraph();
    // Stops the graph and frees everything BuildGraph made, in reverse order.
    void StopGraph();
    // TWAIN: StopGraph, forget the camera, clear the frame statistics.
    void CloseCamera();
    bool graphRuns() const { return static_cast<bool>(graph_); }

    // TWAIN: the window that gets kGraphEventMessage (set before BuildGraph) and the preview window that
    // gets kFrameReadyMessage.
    void setWindows(HWND eventWindow, HWND previewWindow) {
        eventWindow_ = eventWindow;
        previewWindow_ = previewWindow;
    }
    // TWAIN, on kGraphEventMessage: drains the events; an aborted stream or the removal of our camera
    // closes the camera. The host then tells its pages and shows its one warning. Filter: the same when
    // graphEventHandle() is set, but the graph is only stopped; a lost camera is remembered (cameraLost)
    // until setCameraFilter binds it again.
    GraphEvents HandleGraphEvents();
    // Filter: set while the private graph has events waiting; null without a graph.
    HANDLE graphEventHandle() const { return graphEvent_; }
    bool cameraLost() const { return cameraLost_; }

    // Reads, clamps and if needed rewrites the auto-exposure region (kept in region()).
    HRESULT CheckAeRegion();

    // --- Controls ---
    // The camera's control lock: held by each of the calls below; a host holds it around a sequence of
    // them that must not be interleaved (a read-modify-write of one control).
    std::recursive_mutex& controlLock() const { return *controlLock_; }
    HRESULT ControlRange(std::uint32_t id, std::int32_t* min, std::int32_t* max, std::int32_t* def);
    HRESULT ControlGet(std::uint32_t id, std::int32_t* value);
    HRESULT ControlPut(std::uint32_t id, std::int32_t value);

    // --- Frames ---
    // TWAIN: the decoded frames and their statistics.
    FramePool& frames() { return frames_; }
    CFrameCount& frameCount() { return frameCount_; }
    const CFrameCount& frameCount() const { return frameCount_; }
    // Filter: the oldest queued sample (null when none) and the event set whenever one is queued.
    ComPtr<IMediaSample> takeSample();
    HANDLE sampleEvent() const { return sampleEvent_.get(); }
    // Filter: decodes a sample's payload into the application's buffer as bottom-up BGR, with the
    // negative and the blinking region marker.
    HRESULT DecodeToSample(const BYTE* payload, LONG length, BYTE* destination);

    // --- State the hosts read and set ---
    const FormatLists& lists() const { return lists_; }
    int sizeIndex() const { return sizeIndex_; }
    int codecIndex() const { return codecIndex_; }
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    bool negative() const { return negative_; }
    void setNegative(bool on) { negative_ = on; }
    bool regionMarker() const { return regionMarker_; }
    // The marker's blinking restarts from the first frame.
    void setRegionMarker(bool on) {
        regionMarker_ = on;
        markerCounter_ = 0;
    }
    Region region() const {
        std::lock_guard guard(regionLock_);
        return region_;
    }
    // Filter: the region page moves the region while it is dragged.
    void setRegion(const Region& region) {
        std::lock_guard guard(regionLock_);
        region_ = region;
    }
    bool flipHorizontal() const { return flipHorizontal_; }
    bool flipVertical() const { return flipVertical_; }
    // Filter: the flips as last written through its controls.
    void setFlips(bool vertical, bool horizontal) {
        flipVertical_ = vertical;
        flipHorizontal_ = horizontal;
    }
    IBaseFilter* cameraFilter() const { return camera_.get(); }
    const std::wstring& devicePath() const { return devicePath_; }
    const std::wstring& friendlyName() const { return friendlyName_; }
    IGraphBuilder* graph() const { return graph_.get(); }

private:
    class ComDriver;
    static void onTwainSample(IMediaSample* sample, void* context);
    static void onFilterSample(IMediaSample* sample, void* context);
    bool connectReceiver();

    const Host host_;
    const ReceiverFactory factory_;

    ComPtr<IMoniker> moniker_;  // TWAIN: the opened camera's
    ComPtr<IBaseFilter> camera_;
    std::wstring devicePath_, friendlyName_;
    // The camera's, once known; until then one of this state's own.
    std::shared_ptr<std::recursive_mutex> controlLock_ = std::make_shared<std::recursive_mutex>();
    FormatLists lists_;
    int sizeIndex_ = -1;
    int codecIndex_ = -1;
    std::int32_t width_ = 0;  // of the connected type while the graph exists
    std::int32_t height_ = 0;
    std::uint32_t code_ = 0;

    // Torn down by StopGraph in reverse order; the decoder goes after the graph has stopped.
    ComPtr<ICaptureGraphBuilder2> builder_;
    ComPtr<IGraphBuilder> graph_;
    ComPtr<IBaseFilter> receiver_;
    ComPtr<IAMCameraControl> access_;  // the register access, only while the graph exists; under controlLock_
    std::unique_ptr<CDecoder> decoder_;

    std::atomic<bool> negative_ = false;  // read per frame on the streaming thread
    bool regionMarker_ = false;
    bool flipHorizontal_ = false;
    bool flipVertical_ = false;
    std::int32_t markerCounter_ = 0;
    // The region page (the property frame's thread) moves the region while the streaming thread draws
    // it: whole regions only, never the edges of two.
    mutable std::mutex regionLock_;
    Region region_;

    HANDLE graphEvent_ = nullptr;  // the private graph's, owned by it
    std::atomic<bool> cameraLost_ = false;
    HWND eventWindow_ = nullptr;
    HWND previewWindow_ = nullptr;
    FramePool frames_;
    CFrameCount frameCount_;
    NewestQueue<ComPtr<IMediaSample>> samples_;  // closed by StopGraph, opened again by BuildGraph
    UniqueHandle sampleEvent_;  // auto-reset: set for every queued sample
};

}  // namespace ostrel::win
