// Resource numbers of the filter's pages and dialogs. Applications and translators know the pages by
// these numbers, so they stay as they are.
#pragma once

// Dialog templates.
#define IDD_SIZE_PAGE 1088
#define IDD_FORMAT_PAGE 1092
#define IDD_EXPOSURE_PAGE 125
#define IDD_COLOR_PAGE 124
#define IDD_WB_PAGE 1091
#define IDD_MISC_PAGE 1090
#define IDD_ROI_PAGE 130
#define IDD_AFDM_PAGE 139
#define IDD_POSITION 140
#define IDD_ZOOM 141
#define IDD_EXPOSURE_TIME 143

// Page titles (string table).
#define IDS_SIZE 112
#define IDS_COLOR 113
#define IDS_MISC 114
#define IDS_EXPOSURE 115
#define IDS_FORMAT 116
#define IDS_ROI 117
#define IDS_AUTO_FOCUS 118
#define IDS_WHITE_BALANCE 1009

// The region page's move cursor.
#define IDC_MOVE_CURSOR 131

// Size and format pages.
#define IDC_SIZE_LIST 1472
#define IDC_CODEC_LIST 1473

// Exposure page and its dialog.
#define IDC_AUTO_EXPOSURE 1048
#define IDC_COMPENSATION 1049
#define IDC_COMPENSATION_LABEL 1052
#define IDC_EXPOSURE_TIME 1051
#define IDC_EXPOSURE_TIME_BUTTON 1054
#define IDC_GAIN 1053
#define IDC_GAIN_LABEL 1057
#define IDC_EXPOSURE_DEFAULTS 1006
#define IDC_VALUE_EDIT 1044
#define IDC_VALUE_SPIN 1447
#define IDC_RANGE_LABEL 1446

// Colour page.
#define IDC_HUE 1156
#define IDC_HUE_LABEL 1160
#define IDC_SATURATION 1076
#define IDC_SATURATION_LABEL 1073
#define IDC_BRIGHTNESS 1157
#define IDC_BRIGHTNESS_LABEL 1164
#define IDC_CONTRAST 1075
#define IDC_CONTRAST_LABEL 1072
#define IDC_GAMMA 1074
#define IDC_GAMMA_LABEL 1071
#define IDC_HSB_DEFAULTS 1010
#define IDC_CG_DEFAULTS 1023

// White-balance page.
#define IDC_WB_GLOBAL_AUTO 1035
#define IDC_WB_MANUAL 1036
#define IDC_WB_ROI 1037
#define IDC_WB_RED 1000
#define IDC_WB_RED_LABEL 1015
#define IDC_WB_GREEN 1002
#define IDC_WB_GREEN_LABEL 1016
#define IDC_WB_BLUE 1001
#define IDC_WB_BLUE_LABEL 1017
#define IDC_WB_DEFAULTS 1038

// Miscellaneous page.
#define IDC_FLICKER_50 1046
#define IDC_FLICKER_60 1047
#define IDC_FLICKER_DC 1045
#define IDC_FLIP_HORIZONTAL 1222
#define IDC_FLIP_VERTICAL 1223
#define IDC_MODE_COLOR 1007
#define IDC_MODE_GRAY 1008
#define IDC_DENOISE 1473
#define IDC_DENOISE_LABEL 1474
#define IDC_SHARPNESS 1476
#define IDC_SHARPNESS_LABEL 1475

// Region page.
#define IDC_ROI_SURFACE 1041

// Focus page.
#define IDC_FOCUS 1018
#define IDC_FOCUS_AUTO 1019
#define IDC_FOCUS_MANUAL 1020
#define IDC_FOCUS_RESET 1021
#define IDC_FOCUS_MINUS 1022
#define IDC_ZOOM 1024
#define IDC_ZOOM_PLUS 1025
#define IDC_ZOOM_MINUS 1026
#define IDC_FOCUS_ONCE 1027
#define IDC_FOCUS_PLUS 1028
#define IDC_FOCUS_VALUE 1030
#define IDC_ZOOM_VALUE 1031
