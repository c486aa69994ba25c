// Feeds arbitrary frame bodies to the decoder; a decoded message must re-encode and decode again.
#include <google/protobuf/message.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "decodeframeseeds.h"
#include "svrclient.h"

namespace {
const char* const kSignature = decodeframeseeds::kSignature;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Half the inputs carry the session's signature, so the checks behind it are reached too (the seeds in
    // net/fuzz/corpus carry it already).
    std::string body(reinterpret_cast<const char*>(data), size);
    if (size > 0 && (data[0] & 1) && size >= 32) std::memcpy(&body[0], kSignature, 32);
    auto message = SvrClient::DecodeBody(body.data(), body.size(), kSignature);
    if (!message) return 0;
    std::string frame;
    SvrClient::EncodeFrame(kSignature, *message, frame);
    auto again = SvrClient::DecodeBody(frame.data() + 4, frame.size() - 4, kSignature);
    if (!again || again->SerializePartialAsString() != message->SerializePartialAsString()) std::abort();
    return 0;
}
