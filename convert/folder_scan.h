// The folder scan: walks the source tree depth first, each folder's entries in
// byte-wise name order with a 1 ms pause after every entry (unless the run
// options drop it), and queues every
// regular file whose extension (any letter case) the format table scans by
// default as a job of the context's queue whose result folder mirrors the
// file's sub-folder, and with the allFormats extra those it scans only then
// too; every regular file met goes into the context's source tree, with the
// count of those passed over.
// A sub-folder that cannot be listed is skipped and reported to the host.
// Stops at the next entry once the context's stop flag is set. Each folder
// (by device and inode) is walked at most once, by the first path met, and
// the result folder never. A link to a folder is not followed when the folder
// lies within the source tree (it is walked where it lies: loops and
// repeats end there) nor, without the followLinks extra, when it lies out
// of it; with it, such a link is walked unless its folder was walked
// already. A link to a file is queued as that file, under the link's path.
// When the scan met a link, it reports the counts to the host once it ends
// (ReportFolderLinks). The scan creates nothing; EnsureDirectories does, for
// the worker.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "convert/run_context.h"
#include "convert/settings.h"

// True when the folder could be listed.
bool ScanFolder(RunContext& context, const std::string& folder, const std::string& resultFolder,
                const ConvertSettings& settings);

// Queues named files as the scan queues what it finds, in the given order,
// and a named folder as a job that fails; each one that exists goes into the
// context's source tree. Stops once a
// stop is requested.
void QueueListedFiles(RunContext& context, const std::vector<ListedFile>& files,
                      const ConvertSettings& settings);

// Appends a job to the context's queue when the text after the path's last '.' is a
// source extension, and shows the new total; false when it is not (and an
// extension that allFormats would queue is counted in the source tree).
bool QueueImageFile(RunContext& context, const std::string& filePath,
                    const std::string& resultFolder, const ConvertSettings& settings);

// The files of a scan passed over for an extension that allFormats queues:
// extension and count, in the format table's order; only extensions that
// were met.
std::vector<std::pair<std::string, int32_t>> AllFormatsIgnored(const SourceTree& tree);

// Creates every folder named along the path up to its last '/', beginning
// after the first '/'; failures (folders that exist among them) are ignored.
void EnsureDirectories(const std::string& path);

// Makes sure no folder between the result root and a result folder below it
// is a symbolic link, which would take results somewhere else: each such
// folder is looked at without following links, and with `create` made when
// missing. The root itself may be a link (made on purpose) and is created
// like any folder. False only for a link below the root, with *reason
// "result folder 'PATH' is a symbolic link"; a folder that cannot be made is
// left for the writability check to explain. A folder not below the root is
// created unchecked.
bool EnsureResultFolder(const std::string& root, const std::string& folder, bool create,
                        std::string* reason);
