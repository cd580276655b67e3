// The data source's system side on Windows: global memory, the acquisition window, the manager's
// DSM_Entry, files and the cameras attached. One per process, beside the CDataSource it serves.
#pragma once

#include <windows.h>

#include "twain/data_source.h"

namespace ostrel::twain {

class WinPlatform final : public SourcePlatform {
public:
    void* Allocate(std::size_t size) override;
    void* Lock(void* handle) override;
    void Unlock(void* handle) override;
    void Free(void* handle) override;
    std::size_t Size(void* handle) override;
    void* HandleOf(void* pointer) override;
    void* Reallocate(void* handle, std::size_t size) override;

    std::unique_ptr<CTWAIN> MakeDevice() override;
    void ShowFailedToOpen() override;
    bool CreateAcquisitionWindow(TW_HANDLE parent) override;
    bool HasAcquisitionWindow() override;
    void ShowAcquisitionWindow() override;
    void DestroyAcquisitionWindow() override;
    bool IsWindowEvent(TW_MEMREF event) override;
    void SendToApplication(TW_IDENTITY& source, TW_IDENTITY& application, TW_UINT16 message) override;
    void AwaitFrame() override;
    bool BgrOrder() override;
    bool TransferFileUsable(const std::string& path) override;
    bool WriteTransferFile(const std::string& path, const std::uint8_t* header, std::size_t headerSize,
                           const std::uint8_t* body, std::size_t bodySize) override;
    bool CameraAttached() override;
};

// The process-wide data source, made at DLL attach (null before and after).
CDataSource* DataSource();
// DllMain's two halves.
void AttachSource(HINSTANCE instance);
void DetachSource();
// At process end: leaves the source as it is, for the system to reclaim (no static destructor runs it down).
void AbandonSource();

}  // namespace ostrel::twain
