#include "filter/capture_target.h"

namespace ostrel::win {

void CaptureTarget::selectFormat(std::int32_t resolutionIndex, std::int32_t codecIndex) {
    // A camera without a matching capability keeps its format; the indices are the filter's choice
    // all the same, as the size list says what it offers.
    capture_.SelectFormat(resolutionIndex, codecIndex);
}

}  // namespace ostrel::win
