/*
 * Makes one source file's result in memory, and finds the first file in a folder that a scan would
 * queue. Both functions set up a run context of their own and let the scan's code fill its job
 * queue. FirstSourceImage takes just the path of the first job, while PreviewJob prepares its job
 * and then picks the bytes: the encoded result, or the source file for a copy. A preview that
 * fails returns early with valid still false.
 */
#include "convert/preview_job.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "convert/folder_scan.h"
#include "convert/prepare_job.h"
#include "convert/result_name.h"
#include "convert/run_context.h"

namespace {

// Stops the scan once it has queued a job.
class CFirstJobHost : public IProgressHost {
public:
    explicit CFirstJobHost(std::atomic<bool>& stop) : m_stop(stop) {}
    // A total of zero leaves the scan running; the first one above zero sets the stop flag.
    void ShowTotal(int32_t n) override {
        if (n > 0) {
            m_stop = true;
        }
    }
    // The preview runs no job, so the scan's other reports are its own affair.
    void ShowTransferred(int32_t) override {}
    void ShowSucceeded(int32_t) override {}
    void ShowFailed(int32_t) override {}
    void ShowSkipped(int32_t) override {}
    void AddErrorImage(const std::string&, const std::string&) override {}
    void ReportReadWithAllFormats(const std::string&) override {}
    void ReportFailure(const std::string&, const std::string&) override {}
    void ReportSuccess(const std::string&, const std::string&) override {}
    void ReportSkipped(const std::string&, const std::string&) override {}
    void ReportWarning(const std::string&, const std::string&) override {}
    void ReportUnreadFolder(const std::string&, const std::string&) override {}
    void ReportPassedOverCounts(int32_t,
                                const std::vector<std::pair<std::string, int32_t>>&) override {}
    void ReportFolderLinks(const FolderLinkCounts&) override {}
    void EnableConvert() override {}
    void ShowMessage(const std::string&, const std::string&, MessageIcon) override {}

private:
    std::atomic<bool>& m_stop;
};

bool ReadWholeFile(const std::string& path, std::vector<char>* bytes) {
    std::ifstream file(path, std::ios::binary);
    bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

}  // namespace

std::string FirstSourceImage(const std::string& folder, const ConvertSettings& settings) {
    OwnRunContext own;
    // The host keeps a reference to own.stop, so own is declared first and outlives it.
    CFirstJobHost host(own.stop);
    own.host = &host;
    own.context.options.pauseWhileScanning = false;
    ScanFolder(own.context, folder, std::string(), settings);
    return own.jobs.GetCount() > 0 ? own.jobs.GetAt(0).sourceFile : std::string();
}

JobPreview PreviewJob(const std::string& sourceFile, const ConvertSettings& settings,
                      const RunOptions& run) {
    JobPreview preview;
    OwnRunContext own;
    if (!QueueImageFile(own.context, sourceFile, std::string(), settings)) {
        preview.reason = "not an image the run reads";
        return preview;
    }
    const ConvertJob& job = own.jobs.GetAt(0);
    RunOptions made = run;
    // A dry run would come back valid without decoding a pixel, leaving no bytes to show, so it is
    // switched off in this copy of the options.
    made.dryRun = false;
    const PreparedJob prepared = PrepareJobInMemory(job, made);
    // The sizes are taken before the checks below, so a failed preview still carries those that
    // were known.
    preview.sourceSize = prepared.sourceSize;
    preview.resultSize = prepared.resultSize;
    std::string name;
    if (OutputName(job.sourceFile, job.settings->options, &name)) {
        // The last dot counts: "a.b.jpg" gives "jpg", and a name without a dot gives an empty
        // extension.
        const size_t dot = name.rfind('.');
        preview.extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    }
    // A copy has encoded false even when all went well, so only a job that saves must have it set.
    if (!prepared.valid || (SavesResult(job) && !prepared.encoded)) {
        preview.reason = prepared.reason;
        return preview;
    }
    if (prepared.encoded) {
        preview.bytes.assign(prepared.file.GetData(),
                             prepared.file.GetData() + prepared.file.GetSize());
    } else if (!ReadWholeFile(job.sourceFile, &preview.bytes)) {
        preview.reason = "cannot read the source file";
        return preview;
    }
    preview.valid = true;
    return preview;
}
