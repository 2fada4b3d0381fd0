// Loading a job's source with the options its settings and the run ask for,
// so that a decoder stays within the run's limits, composites onto the wanted
// background and, for a resize, keeps no more pixels than the fit needs.
#pragma once

#include "convert/fit_image.h"
#include "convert/job_queue.h"
#include "convert/settings.h"
#include "image/raster_image.h"

// Loads a job's source with the options its settings and the run's limits
// ask for: the background for transparent pixels (hasBackground; for a GIF
// only when the result is 24-bit), a PNG's alpha kept (keepAlpha) when the
// result's format keeps alpha, orientation and metadata only when they
// are used, and with resize the leave for a JPEG to decode at 1/2, 1/4 or 1/8
// while both sides stay at least twice the fitted size (smoothFilter), or to
// keep just the pixels of the nearest-pixel fit. *sourceSize is the file's
// picture size, from which the fit starts. The decoder may use up to
// `threads` threads (LoadOptions::decodeThreads).
bool LoadSource(const ConvertJob& job, const RunOptions& run, CRasterImage* image,
                FittedSize* sourceSize, int32_t threads = 1);
