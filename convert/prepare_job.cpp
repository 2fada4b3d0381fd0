#include "convert/prepare_job.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>

#include "convert/exception_reason.h"
#include "convert/fit_image.h"
#include "convert/folder_scan.h"
#include "convert/load_source.h"
#include "convert/name_pattern.h"
#include "convert/result_name.h"
#include "image/color_convert.h"
#include "image/format_table.h"
#include "image/metadata.h"
#include "image/orientation.h"
#include "image/palette_reduce.h"
#include "image/sharpen.h"
#include "platform/files.h"

namespace {

FittedSize PictureSize(const CRasterImage& image) {
    return {image.m_header.biWidth, std::abs(image.m_header.biHeight)};
}

// Encodes a job's result for a save; a copy needs nothing more. The result
// keeps what its format holds of the source's metadata only when asked, so
// that the default output stays as it always was.
void EncodeJob(const ConvertJob& job, const CRasterImage& source, CRasterImage& result,
               PreparedJob& prepared) {
    if (SavesResult(job)) {
        const ConvertExtras& extras = job.settings->extras;
        if (extras.keepMetadata && !extras.strip) {
            CarryMetadata(source, result, OutputFormat(job), extras.stripGps, &prepared.warnings);
        } else {
            result.ClearMetadata();
        }
        result.m_info.jpegQuality = extras.quality;
        result.m_info.jpegProgressive = extras.progressive;
        result.m_info.lossless = extras.lossless;
        // A format of palettes only (GIF) holds 256 colours; with allFormats a
        // deeper picture is reduced instead of refused.
        CRasterImage palette;
        CRasterImage* encoded = &result;
        if (GetFormatInfo(OutputFormat(job)).depth == ResultDepth::kPaletteOnly &&
            extras.allFormats && result.m_header.biBitCount > 8) {
            if (!ReduceToPalette(result, &palette)) {
                prepared.reason = palette.m_info.errorText;
                return;
            }
            encoded = &palette;
        }
        prepared.encoded =
            EncodeResult(*encoded, OutputFormat(job), &prepared.file, &prepared.reason);
        for (std::string& warning : encoded->m_warnings) {
            prepared.warnings.push_back(std::move(warning));
        }
    }
}

// Writing a large result costs as much as decoding it, so a worker writes
// it into a temporary file in the result folder ahead of the committer,
// which only names it. Where the folder is not there yet, or the write
// fails, the committer writes as usual, so folders and messages keep the
// queue's order.
void WriteAhead(const ConvertJob& job, const std::string& resultRoot, PreparedJob& prepared) {
    std::string name;
    std::string link;
    struct stat folder {};
    if (!prepared.encoded || !OutputName(job.sourceFile, job.settings->options, &name) ||
        !EnsureResultFolder(resultRoot, job.resultFolder, false, &link) ||
        stat(job.resultFolder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        return;
    }
    auto temporary = std::make_unique<CTemporaryFile>();
    std::string reason;
    if (WriteTemporary(prepared.file, job.resultFolder + name, temporary.get(), &reason)) {
        prepared.written = std::move(temporary);
        prepared.file = CEncodedFile{};
    }
}

// Whether a --no-clobber job with a guess has what its name takes from the
// source once it has reached `reached`.
bool NameKnownAt(const ConvertJob& job, const std::optional<NumberGuess>& guess,
                 NameSource reached) {
    return guess.has_value() && job.settings->extras.noClobber &&
           WhatNameTakes(*job.settings) == reached;
}

// Whether the result stands under the name the guess gives, once the job
// has what its name takes from the source.
bool ResultStands(const ConvertJob& job, const PreparedJob& prepared,
                  const std::optional<NumberGuess>& guess, NameSource reached) {
    std::string name;
    return NameKnownAt(job, guess, reached) &&
           OutputName(job.sourceFile, job.settings->options, &name) &&
           std::filesystem::exists(job.resultFolder + ResultName(job, name, prepared.takenDate,
                                                                 guess->number,
                                                                 guess->folderNumber));
}

// The day the photo was taken, for a name's {date}: from the source's EXIF
// block, which `image` holds once loaded with its metadata.
void KeepTakenDate(const ConvertJob& job, const CRasterImage& image, PreparedJob& prepared) {
    if (NamesDate(job.settings->extras.namePattern) && !image.m_exif.empty()) {
        prepared.takenDate = ExifDateTaken(image.m_exif.data(), image.m_exif.size());
    }
}

// A dry run names its results as the run would, so it reads what a name
// takes from the source, its EXIF date, and no pixels.
void ReadNameFields(const ConvertJob& job, PreparedJob& prepared) {
    std::string unreadable;
    if (!NamesDate(job.settings->extras.namePattern) ||
        !CheckReadableFile(job.sourceFile, &unreadable)) {
        return;
    }
    LoadOptions options;
    options.wantOrientation = false;
    options.metadataOnly = true;
    CRasterImage image;
    if (image.Load(job.sourceFile.c_str(), job.format, options)) {
        KeepTakenDate(job, image, prepared);
    }
}

// A result saved at its source's size is sharpened as a fitted one is; a
// palette image keeps its own colours and depth, which a sharpened one
// could not.
void SharpenUnfitted(const ConvertJob& job, CRasterImage& image, PreparedJob& prepared) {
    const int32_t amount = job.settings->extras.sharpen;
    if (amount != 0 && SavesResult(job) && !SharpenImage(image, amount)) {
        prepared.warnings.emplace_back("not sharpened: a palette image keeps its colours");
    }
}

}  // namespace

bool SavesResult(const ConvertJob& job) {
    return job.settings->resize || job.settings->options.convertType;
}

PreparedJob PrepareJob(const ConvertJob& job, const RunOptions& run, const std::string& resultRoot,
                       const std::optional<NumberGuess>& guess, int32_t threads) {
    PreparedJob prepared = PrepareJobInMemory(job, run, guess, threads);
    try {
        WriteAhead(job, resultRoot, prepared);
    } catch (...) {
        prepared = PreparedJob{};
        prepared.reason = CaughtExceptionReason();
    }
    return prepared;
}

PreparedJob PrepareJobInMemory(const ConvertJob& job, const RunOptions& run,
                               const std::optional<NumberGuess>& guess, int32_t threads) {
    PreparedJob prepared;
    // Each stage that makes the name known first asks whether the result stands.
    const auto stopsAt = [&](NameSource reached) {
        prepared.partial = ResultStands(job, prepared, guess, reached);
        return prepared.partial;
    };
    try {
        if (run.dryRun) {
            prepared.valid = true;  // nothing is written
            ReadNameFields(job, prepared);
            return prepared;
        }
        const ConvertSettings& settings = *job.settings;
        if (stopsAt(NameSource::kNothing)) {
            return prepared;
        }
        // The date comes from the EXIF block alone, as in a dry run, so a
        // result that stands costs no decode.
        if (NameKnownAt(job, guess, NameSource::kDate)) {
            ReadNameFields(job, prepared);
            if (stopsAt(NameSource::kDate)) {
                return prepared;
            }
        }
        CRasterImage image;
        FittedSize source{};
        if (CheckReadableFile(job.sourceFile, &prepared.reason)) {
            if (!LoadSource(job, run, &image, &source, threads)) {
                prepared.reason = CodecReason(image, std::string("not a readable ") +
                                                         GetFormatInfo(job.format).name + " file");
                prepared.refusedWithoutAllFormats = image.m_refusedWithoutAllFormats;
            }
            prepared.warnings = std::move(image.m_warnings);
            KeepTakenDate(job, image, prepared);
        }
        if (!image.IsValid()) {
            return prepared;
        }
        prepared.sourceSize = source;
        // Before fitting, so that the size is fitted upright.
        if (settings.extras.autoOrient && SavesResult(job)) {
            const bool turnsSides = image.m_orientation >= 5 && image.m_orientation <= 8;
            if (!ApplyOrientation(image)) {
                prepared.reason = image.m_info.errorText;
                return prepared;
            }
            if (turnsSides) {
                std::swap(source.width, source.height);
            }
        }
        // Before fitting, so that the fit blends colours in sRGB.
        if (settings.extras.toSrgb && SavesResult(job) &&
            !ConvertToSrgb(image, &prepared.warnings, &prepared.reason)) {
            return prepared;
        }
        if (settings.resize) {
            const std::unique_ptr<CRasterImage> fitted = FitImage(image, source, settings);
            // The resampling library's, if it had any.
            std::move(image.m_warnings.begin(), image.m_warnings.end(),
                      std::back_inserter(prepared.warnings));
            prepared.valid = fitted != nullptr && fitted->IsValid();
            if (prepared.valid) {
                prepared.resultSize = PictureSize(*fitted);
                // Only the source's metadata goes on; its pixels held through
                // the encode would add to the encoder's memory.
                image.ReleasePixels();
                if (stopsAt(NameSource::kLoad)) {
                    return prepared;
                }
                EncodeJob(job, image, *fitted, prepared);
            } else {
                prepared.reason = "cannot fit a " + std::to_string(source.width) + "×" +
                                  std::to_string(source.height) + " image into " +
                                  std::to_string(settings.width) + "×" +
                                  std::to_string(settings.height);
            }
        } else {
            prepared.valid = true;
            if (stopsAt(NameSource::kLoad)) {
                return prepared;
            }
            prepared.resultSize = PictureSize(image);
            SharpenUnfitted(job, image, prepared);
            EncodeJob(job, image, image, prepared);
        }
    } catch (...) {
        // Nothing may leave a worker thread, and every failure says why.
        prepared = PreparedJob{};
        prepared.reason = CaughtExceptionReason();
    }
    return prepared;
}
