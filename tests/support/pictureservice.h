#pragma once

// The client fetches avatars and pictures a peer names only from the services its configuration names:
// a test's picture server is named as one of them. Header only: its users link the base library.
#include "pictureserver.h"
#include "serviceconfig.h"

// `server` stands for the IM service's file store (or the service of `key`) until the next load.
inline void ServePictures(const PictureServer& server, const char* key = "ImFileUrl") {
    ServiceConfig::Instance().Set(key, server.url("/"));
}
