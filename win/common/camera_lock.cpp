#include "common/camera_lock.h"

#include <map>

namespace ostrel::win {

std::shared_ptr<std::recursive_mutex> cameraControlLock(const std::wstring& devicePath) {
    static std::mutex tableLock;
    static std::map<std::wstring, std::weak_ptr<std::recursive_mutex>> table;
    std::lock_guard guard(tableLock);
    // Entries of cameras nobody holds any more go, so the table stays as small as the cameras in use.
    for (auto it = table.begin(); it != table.end();) it = it->second.expired() ? table.erase(it) : std::next(it);
    auto& entry = table[devicePath];
    auto lock = entry.lock();
    if (!lock) {
        lock = std::make_shared<std::recursive_mutex>();
        entry = lock;
    }
    return lock;
}

}  // namespace ostrel::win
