// The data source's device factory: the acquisition window's CDevice. In a file of its own because the
// module's parts (ostrel_twain_source) call it and the window's library stands on them.
#include "twain/device.h"

namespace ostrel::twain {

std::unique_ptr<CTWAIN> CreateDevice() {
    try {
        return std::make_unique<win::twain::CDevice>();
    } catch (...) {
        return nullptr;
    }
}

}  // namespace ostrel::twain
