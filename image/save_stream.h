// The end of a save through a C stream: flush, close, and the outcome. A
// write that failed earlier, a failed flush or a failed close (a full disk
// shows at any of them) makes the save fail with the C library's reason.
#pragma once

#include <cstdio>

#include "image/raster_image.h"

// Closes stream on every path. Call it straight after the last write, so that
// errno still tells why a write failed when written is false.
bool CloseSavedStream(CRasterImage& image, FILE* stream, bool written);
