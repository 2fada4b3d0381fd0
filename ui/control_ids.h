// The ids of the dialog's controls, as tests and the dialog's Control() name
// them; each control also carries its id in its "controlId" property.
#pragma once

enum ConverterControlId {
    IDOK = 1,      // "Convert"
    IDCANCEL = 2,  // "Close"
    IDC_SOURCE_FOLDER = 1000,
    IDC_RESULT_FOLDER = 1001,
    IDC_BROWSE_SOURCE = 1002,
    IDC_BROWSE_RESULT = 1005,
    IDC_CONVERT_TO_SIZE = 1006,
    IDC_HEIGHT = 1007,
    IDC_WIDTH = 1008,
    IDC_CONVERT_TO_TYPE = 1009,
    IDC_TYPE_BMP = 1010,
    IDC_TYPE_JPEG = 1011,
    IDC_TYPE_GIF = 1012,
    IDC_TYPE_PNG = 1013,
    IDC_ERROR_IMAGES = 1016,
    IDC_CONVERT_NAMES = 1017,
    IDC_BREAK = 1018,
    IDC_TOTAL = 1019,
    IDC_TRANSFERRED = 1020,
    IDC_SUCCEEDED = 1021,
    IDC_FAILED = 1022,
    IDC_FILL_FREE_AREA = 1024,
    IDC_CHOOSE_COLOR = 1025,
    // "More options" and its group.
    IDC_MORE_OPTIONS = 1100,
    IDC_RESAMPLING = 1101,
    IDC_QUALITY = 1102,
    IDC_AUTO_ORIENT = 1103,
    IDC_KEEP_METADATA = 1104,
    IDC_SHRINK_ONLY = 1105,
    IDC_BACKGROUND = 1106,
    IDC_CHOOSE_BACKGROUND = 1107,
    IDC_NO_CLOBBER = 1108,
    IDC_SKIPPED = 1109,
    IDC_COMMAND_LINE = 1110,
    IDC_COPY_COMMAND_LINE = 1111,
    IDC_OTHER_TYPE = 1112,
    IDC_LOSSLESS = 1113,
    IDC_TO_SRGB = 1114,
    IDC_STRIP_GPS = 1115,
    IDC_KEEP_DATES = 1116,
    IDC_ALL_FORMATS = 1117,
    IDC_KEEP_ALPHA = 1118,
};
