// The checks of a job that need no simulation: the image file's existence,
// kind and size against the device, what each operation needs, and the
// output folder. The runner makes them before anything starts, in --check
// as in a run, so that a bad job is refused before a device is touched or a
// file written. Sizes come from the file system: an image is not read to
// learn that it is too large.
//
// Header-only; the includer compiles toml++ header-only (JobFile.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "JobDevice.h"
#include "JobFile.h"

namespace job {

struct CheckedJob {
    uint64_t imageFileBytes = 0;  // the image file's size, 0 without a file
};

inline bool Names(const Job& j, const char* op) {
    for (const auto& o : j.operations)
        if (o == op) return true;
    return false;
}

// Throws JobFileError for the first problem.
inline CheckedJob CheckJob(const Job& j, const std::string& outDir) {
    CheckedJob c;
    const Where& fileAt = j.image.fileAt;
    auto failImage = [&](const std::string& what) {
        throw JobFileError(j.path, fileAt.line, fileAt.column, "the image '" + j.image.file + "' " + what);
    };
    if (!j.image.file.empty()) {
        std::error_code ec;
        const auto status = std::filesystem::status(j.image.file, ec);
        if (ec || !std::filesystem::exists(status)) failImage("does not exist");
        if (std::filesystem::is_directory(status)) failImage("is a directory");
        if (!std::filesystem::is_regular_file(status)) failImage("is not a regular file");
        const uintmax_t bytes = std::filesystem::file_size(j.image.file, ec);
        if (ec) failImage("has no size: " + ec.message());
        if (bytes == 0) failImage("is empty");
        if (bytes > kDeviceBytes)
            failImage("(" + std::to_string(bytes) + " bytes) is larger than the device (" +
                      std::to_string(kDeviceBytes) + " bytes)");
        c.imageFileBytes = bytes;
    }
    if (j.image.size && *j.image.size > kDeviceBytes)
        throw JobFileError(j.path, j.image.sizeAt.line, j.image.sizeAt.column,
                           "image.size " + std::to_string(*j.image.size) + " is larger than the device (" +
                               std::to_string(kDeviceBytes) + " bytes)");
    const bool haveImage = !j.image.file.empty() || !j.image.pattern.empty() || (j.image.size && *j.image.size > 0);
    for (const char* op : {"program", "verify"})
        if (Names(j, op) && !haveImage)
            throw JobFileError(j.path, 0, 0, std::string("operation \"") + op + "\" needs an [image]");

    if (outDir.empty()) throw JobFileError("nandjob", 0, 0, "the output folder (-o) is an empty name");
    std::error_code ec;
    const auto out = std::filesystem::status(outDir, ec);
    if (!ec && std::filesystem::exists(out) && !std::filesystem::is_directory(out))
        throw JobFileError(outDir, 0, 0, "the output folder exists and is not a directory");
    return c;
}

}  // namespace job
