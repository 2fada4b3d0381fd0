// Result names from a pattern (--name): {name} is the source's file name
// without its extension, {ext} the result's extension, {n} the running
// number, {folder_n} the number within the result folder (both zero-padded
// to `digits`), {date} the day the photo was taken (EXIF DateTimeOriginal) or
// else the source's modification day, as YYYY-MM-DD. A pattern without {ext}
// gets ".ext" appended. A pattern holds no '/' and no other placeholder.
#pragma once

#include <cstdint>
#include <string>

struct NameFields {
    std::string name;
    std::string ext;
    int32_t number = 0;
    int32_t folderNumber = 0;
    int32_t digits = 0;
    std::string date;
};

// False, with *error naming the problem, for a pattern that cannot name files.
bool CheckNamePattern(const std::string& pattern, std::string* error);

// Whether names from the pattern hold {date}, for which the source's EXIF
// block is read.
bool NamesDate(const std::string& pattern);

// The result's file name; the pattern has passed CheckNamePattern.
std::string ExpandNamePattern(const std::string& pattern, const NameFields& fields);

// The local day of the file's modification time, as YYYY-MM-DD; empty when
// the file cannot be looked at.
std::string FileDate(const std::string& path);
