// Resource identifiers of ostrel.ds shared by the .rc files and the code.
#pragma once

#define IDD_TWAIN 134
