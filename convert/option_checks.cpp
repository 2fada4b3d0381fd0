// The checks across options, once every given row has applied its value.
#include "convert/option_table.h"
#include "convert/option_values.h"
#include "convert/result_name.h"

bool FinishOptions(OptionValues& values, std::string* error) {
    ConvertSettings& settings = values.settings;
    ConvertExtras& extras = settings.extras;
    if (settings.options.fillFreeArea && !settings.resize) {
        *error = "--fill needs --size";
        return false;
    }
    // Transparent pixels take the fill colour unless a background is named.
    if (settings.options.fillFreeArea && !values.backgroundNamed) {
        extras.hasBackground = true;
        extras.background = settings.fillColor;
    }
    if (!extras.namePattern.empty() && settings.options.convertNames) {
        *error = "--name and --number name the results both: choose one";
        return false;
    }
    // A result kept by --no-clobber must be its own source's: a number or a
    // date another source may have had does not say whose it is.
    if (extras.noClobber && !NamesTellSource(settings)) {
        *error = settings.options.convertNames
                     ? "--no-clobber cannot tell which source a result named by --number came "
                       "from: leave out --number, or use --name with {name} in the pattern"
                     : "--no-clobber cannot tell which source a result named by --name='" +
                           extras.namePattern + "' came from: include {name} in the pattern";
        return false;
    }
    // The copies of a sharded run could not agree on the numbers of a pattern.
    if (!extras.namePattern.empty() && values.run.shardCount > 0) {
        *error = "--name cannot be used with --shard";
        return false;
    }
    // Every result of such a size would be refused; one that only shrinks
    // stays within its source, unless filled out to the size.
    const uint64_t limit = values.run.maxPixels;
    if (settings.resize && limit != 0 && !extras.anyWidth && !extras.anyHeight &&
        (!extras.shrinkOnly || settings.options.fillFreeArea) &&
        uint64_t(settings.width) * uint64_t(settings.height) > limit) {
        *error = "size '" + SizeText(settings) + "' is above the pixel limit (" +
                 std::to_string(limit) + " pixels, --max-pixels)";
        return false;
    }
    if (values.shrinkNamed && !settings.resize) {
        *error = "--shrink-only needs --size";
        return false;
    }
    if (!values.runId.empty() && values.run.shardCount == 0 && !values.mergeReports) {
        *error = "--run-id needs --shard or --merge-reports";
        return false;
    }
    return true;
}
