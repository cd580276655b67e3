// Class and interface ids of the Windows virtual camera.
#pragma once

#include <guiddef.h>

namespace vcam::dshow {

// The capture filter class every plugged camera's moniker names; the moniker's property bag tells an
// instance which camera it is.
inline constexpr GUID kFilterClsid = {0xa768b373, 0x2767, 0x414a, {0xa1, 0x58, 0xe0, 0xec, 0x9d, 0x56, 0x8a, 0x0c}};

}  // namespace vcam::dshow
