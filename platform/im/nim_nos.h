#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The IM file store ("nim" library): pictures of messages are uploaded here and served over HTTP.
namespace nim {

using UploadCallback = std::function<void(int res_code, const std::string& url)>;
using ProgressCallback = std::function<void(int64_t completed_size, int64_t file_size)>;

// Uploads the file at `local_file` (UTF-8): one call of `callback` on the SDK thread with 200 and the
// http(s) URL the file is served at, or an error code and an empty URL (414 unreadable or too large,
// 415 not logged in, 408 no answer). False (and no callback) for an empty path or a missing callback.
// Progress is not reported.
bool nim_nos_upload(const std::string& local_file, const UploadCallback& callback,
                    const ProgressCallback& progress_callback = nullptr,
                    const std::string& json_extension = std::string());

}  // namespace nim
