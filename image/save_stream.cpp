/*
 * Flushes, checks and closes a saved stream in that order, and the first errno captured from a
 * failing step is the one reported.
 */
#include "image/save_stream.h"

#include <cerrno>

bool CloseSavedStream(CRasterImage& image, FILE* stream, bool written) {
    int error = written ? 0 : errno;
    const bool flushed = std::fflush(stream) == 0;
    if (!flushed && error == 0) {
        error = errno;
    }
    // Unchecked single-byte writes leave their failure in the error flag.
    const bool clean = std::ferror(stream) == 0;
    const bool closed = std::fclose(stream) == 0;
    if (!closed && error == 0) {
        error = errno;
    }
    if (written && flushed && clean && closed) {
        return true;
    }
    // EIO covers a failure that left no errno here, as when only the stream's error flag was set.
    image.SetErrorFromErrno(error != 0 ? error : EIO);
    return false;
}
