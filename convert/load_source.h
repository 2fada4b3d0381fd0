// Loading a job's source with the hints its settings ask for, so that a
// decoder composites onto the wanted background and, for a resize, keeps no
// more pixels than the fit needs.
#pragma once

#include "convert/fit_image.h"
#include "convert/job_queue.h"
#include "image/raster_image.h"

// Loads a job's source with the hints its settings ask for: the background
// for transparent pixels (hasBackground; for a GIF only when the result is
// 24-bit), and with resize and smoothFilter the leave for a JPEG to decode at
// 1/2, 1/4 or 1/8 while both sides stay at least twice the fitted size.
// *sourceSize is the file's picture size, from which the fit starts. The
// image holds no hint afterwards.
bool LoadSource(const ConvertJob& job, CRasterImage* image, FittedSize* sourceSize);
