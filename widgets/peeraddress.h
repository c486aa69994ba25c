#pragma once

#include <QString>

class QUrl;

// Addresses a peer names (an avatar on a card or in a member's entry, a picture in a message) are
// fetched only from the services this client's own service.ini names; anything else could make the
// client reach any host a sender chooses.
namespace PeerAddress {

// True for an http or https address on the scheme, host and port of one of the services that serve
// avatars and pictures: the user centre (UserCentreUrl, its avatars), a separate avatar base when one is
// configured (AvatarBaseUrl) and the IM service's file store (ImFileUrl). Otherwise false, with a log line
// naming `what` and the refused host.
bool fetchable(const QUrl& url, const char* what);

}  // namespace PeerAddress
