// The folder scan: walks the source tree depth first, each folder's entries in
// byte-wise name order with a 1 ms pause after every entry, and queues every
// bmp, jpg, jpeg, gif, png, tif and tiff file (any letter case) as a job whose
// result folder mirrors the file's sub-folder. Stops at the next entry once
// g_stopRequested is set. A folder reached again through a link is not walked
// twice. The scan creates nothing; EnsureDirectories does, for the worker.
#pragma once

#include <string>

#include "convert/request.h"

// True when the folder could be listed.
bool ScanFolder(std::string folder, std::string resultFolder, ConvertSettings settings);

// Appends a job to g_jobQueue when the text after the path's last '.' is a
// source extension, and shows the new total.
void QueueImageFile(const std::string& filePath, const std::string& resultFolder,
                    const ConvertSettings& settings);

// Creates every folder named along the path up to its last '/', beginning
// after the first '/'; failures (folders that exist among them) are ignored.
void EnsureDirectories(const std::string& path);
