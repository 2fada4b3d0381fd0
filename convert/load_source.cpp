#include "convert/load_source.h"

#include <algorithm>

#include "convert/result_name.h"

namespace {

// The smooth filter keeps at least this many source pixels per result pixel
// when the JPEG decoder shrinks, so the filter, not the decoder's block
// scaling, shapes the result.
constexpr int64_t kShrinkMargin = 2;

// A decoder's question, with the file's size, for the smallest size it may
// decode at or the size of the nearest-pixel stretch; the size is kept for
// the fit.
struct SizeQuestion {
    const ConvertSettings* settings;
    FittedSize source;
    bool asked;
};

void SmallestDecode(void* context, int32_t width, int32_t height, int32_t* minWidth,
                    int32_t* minHeight) {
    SizeQuestion& question = *static_cast<SizeQuestion*>(context);
    question.source = FittedSize{width, height};
    question.asked = true;
    const ConvertSettings& settings = *question.settings;
    FittedSize fitted{};
    *minWidth = width;
    *minHeight = height;
    if (FitToSize(width, height, settings.width, settings.height, settings.extras, &fitted) &&
        fitted.width >= 1 && fitted.height >= 1) {
        // Both below 2^31, so the products fit in 64 bits.
        *minWidth = int32_t(std::min<int64_t>(fitted.width * kShrinkMargin, width));
        *minHeight = int32_t(std::min<int64_t>(fitted.height * kShrinkMargin, height));
    }
}

// The fit draws the picture with the nearest-pixel stretch, so a decoder may
// make that stretch itself when it only shrinks, and no full-size picture is
// held. Not for a picture the fit turns first: a mirror would take other
// pixels.
bool StretchedDecode(void* context, int32_t width, int32_t height, uint16_t orientation,
                     int32_t* toWidth, int32_t* toHeight) {
    SizeQuestion& question = *static_cast<SizeQuestion*>(context);
    question.source = FittedSize{width, height};
    question.asked = true;
    const ConvertSettings& settings = *question.settings;
    const bool turned = settings.extras.autoOrient && orientation >= 2 && orientation <= 8;
    FittedSize fitted{};
    if (turned ||
        !FitToSize(width, height, settings.width, settings.height, settings.extras, &fitted)) {
        return false;
    }
    *toWidth = fitted.width;
    *toHeight = fitted.height;
    return true;
}

}  // namespace

bool LoadSource(const ConvertJob& job, CRasterImage* image, FittedSize* sourceSize) {
    const ConvertSettings& settings = job.settings;
    LoadHints& hints = image->m_info.loadHints;
    hints = LoadHints{};
    // A GIF keeps its transparent colour in its palette unless the result is
    // 24-bit anyway: a resize, or a JPEG.
    const bool gifTo24 = settings.resize || OutputFormat(job) == FORMAT_JPG;
    if (settings.extras.hasBackground && (job.format != FORMAT_GIF || gifTo24)) {
        hints.hasBackground = true;
        hints.background = settings.extras.background;
    }
    SizeQuestion question{&settings, FittedSize{}, false};
    if (settings.resize) {
        if (settings.extras.smoothFilter) {
            hints.minimumSize = SmallestDecode;
        } else {
            hints.stretchSize = StretchedDecode;
        }
        hints.context = &question;
    }
    const bool loaded = image->Load(job.sourceFile.c_str(), job.format);
    // The question lives on this frame; nothing may ask it after the load.
    image->m_info.loadHints = LoadHints{};
    *sourceSize = question.asked ? question.source
                                 : FittedSize{image->m_header.biWidth, image->m_header.biHeight};
    return loaded;
}
