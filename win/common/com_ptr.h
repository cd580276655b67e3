// The COM owners moved to win/base with the rest of the COM layer; include "base/com_ptr.h".
#pragma once

#include "base/com_ptr.h"
