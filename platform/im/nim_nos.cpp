/*
 * Checks an upload request on the caller's thread and posts the work to the SDK core, where the
 * thread's uploader takes it over.
 */
#include "nim_nos.h"

#include "nosuploader.h"
#include "sdkcore.h"

namespace nim {

bool nim_nos_upload(const std::string& local_file, const UploadCallback& callback, const ProgressCallback&,
                    const std::string&) {
    SdkCore& core = SdkCore::Instance();
    if (!core.Bind("nim", "nim_nos_upload")) return false;
    if (local_file.empty() || !callback) return false;
    // The task owns copies of the path and callback, since the caller's references may be gone
    // when it runs.
    return core.Post([local_file, callback] {
        if (NosUploader* uploader = NosUploader::OnThread()) uploader->Upload(local_file, callback);
    });
}

}  // namespace nim
