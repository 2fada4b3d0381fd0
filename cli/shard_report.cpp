#include "cli/shard_report.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "convert/folder_scan.h"
#include "platform/result_file.h"

namespace {

constexpr char kFolder[] = "/.imgconv";
constexpr char kHeader[] = "#imgconv-shard";

std::string Escape(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\n':
                escaped += "\\n";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string Unescape(const std::string& text) {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            plain += next == 't' ? '\t' : next == 'n' ? '\n' : next;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) {
        fields.push_back(field);
    }
    if (!line.empty() && line.back() == '\t') {
        fields.emplace_back();
    }
    return fields;
}

bool ParseInt(const std::string& text, int32_t* value) {
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || parsed < 0 || parsed > INT32_MAX) {
        return false;
    }
    *value = int32_t(parsed);
    return true;
}

bool ReadReport(const std::string& path, ShardReport* report, std::string* reason) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) {
        *reason = "cannot read '" + path + "'";
        return false;
    }
    const std::vector<std::string> header = Fields(line);
    if (header.size() != 6 || header[0] != kHeader || !ParseInt(header[1], &report->index) ||
        !ParseInt(header[2], &report->count) || !ParseInt(header[4], &report->total)) {
        *reason = "'" + path + "' is not a shard report";
        return false;
    }
    report->stopped = header[3] == "stopped";
    report->skippedLine = header[5] == "skipped-line";
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = Fields(line);
        if (fields.size() != 4) {
            *reason = "'" + path + "' has a malformed line";
            return false;
        }
        report->rows.push_back(
            ShardRow{Unescape(fields[0]), Unescape(fields[1]), fields[2], Unescape(fields[3])});
    }
    return true;
}

}  // namespace

std::string ShardReportPath(const std::string& resultFolder, int32_t index, int32_t count) {
    return resultFolder + kFolder + "/shard-" + std::to_string(index + 1) + "-of-" +
           std::to_string(count) + ".tsv";
}

bool WriteShardReport(const std::string& resultFolder, const ShardReport& report,
                      std::string* reason) {
    EnsureDirectories(resultFolder + kFolder + "/");
    std::string text =
        std::string(kHeader) + "\t" + std::to_string(report.index) + "\t" +
        std::to_string(report.count) + "\t" + (report.stopped ? "stopped" : "completed") + "\t" +
        std::to_string(report.total) + "\t" + (report.skippedLine ? "skipped-line" : "-") + "\n";
    for (const ShardRow& row : report.rows) {
        text += Escape(row.source) + "\t" + Escape(row.result) + "\t" + row.status + "\t" +
                Escape(row.reason) + "\n";
    }
    CTemporaryFile file;
    if (!file.Create(ShardReportPath(resultFolder, report.index, report.count), reason)) {
        return false;
    }
    const ssize_t written = ::write(file.GetDescriptor(), text.data(), text.size());
    if (written != ssize_t(text.size())) {
        *reason = "cannot write the shard report: " + std::string(std::strerror(errno));
        return false;
    }
    return file.Commit(reason);
}

bool ReadShardReports(const std::string& resultFolder, std::vector<ShardReport>* reports,
                      std::string* reason) {
    const std::string folder = resultFolder + kFolder;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        *reason = "no shard reports in '" + resultFolder + "': " + std::strerror(errno);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind("shard-", 0) == 0 && name.size() > 4 &&
            name.compare(name.size() - 4, 4, ".tsv") == 0) {
            names.push_back(name);
        }
    }
    closedir(dir);
    if (names.empty()) {
        *reason = "no shard reports in '" + folder + "'";
        return false;
    }
    reports->clear();
    for (const std::string& name : names) {
        ShardReport report;
        if (!ReadReport(folder + "/" + name, &report, reason)) {
            return false;
        }
        reports->push_back(std::move(report));
    }
    const int32_t count = reports->front().count;
    std::sort(reports->begin(), reports->end(),
              [](const ShardReport& a, const ShardReport& b) { return a.index < b.index; });
    std::set<int32_t> seen;
    std::set<std::string> sources;
    for (const ShardReport& report : *reports) {
        if (report.count != count || report.index >= count || !seen.insert(report.index).second) {
            *reason = "the shard reports do not belong to one run of " + std::to_string(count);
            return false;
        }
        for (const ShardRow& row : report.rows) {
            if (!sources.insert(row.source).second) {
                *reason = "'" + row.source + "' appears in more than one shard report";
                return false;
            }
        }
    }
    if (int32_t(seen.size()) != count) {
        std::string missing;
        for (int32_t index = 0; index < count; ++index) {
            if (seen.count(index) == 0) {
                missing += (missing.empty() ? "" : ", ") + std::to_string(index + 1);
            }
        }
        *reason = "missing shard report(s) " + missing + " of " + std::to_string(count);
        return false;
    }
    return true;
}
