#pragma once

#include <QImage>
#include <QtGlobal>

class QByteArray;
class QNetworkReply;

// Pictures fetched from addresses a peer named: the body and the decoded size are bounded, so a hostile
// or broken server cannot make the client hold or decode an unbounded amount.

// The file store refuses anything larger, so no genuine picture is.
constexpr qint64 kMaxPictureBodyBytes = 16 * 1024 * 1024;
// Larger sides are refused before decoding: 8192 x 8192 is already 256 MiB of pixels.
constexpr int kMaxPictureSide = 8192;

// Aborts `reply` as soon as its announced or received body passes kMaxPictureBodyBytes; call right after
// issuing the request. readBoundedPicture then drops the reply as oversized.
void boundPictureDownload(QNetworkReply* reply);

// Decodes a picture body: null, with a log line naming `who`, for a body over the bound, a picture with
// a side over kMaxPictureSide (checked from the header, before decoding) or data that is no picture.
QImage decodeBoundedPicture(const QByteArray& body, const char* who);

// Whether boundPictureDownload aborted `reply` for its size: its error is then no network fault.
bool pictureBodyOversized(const QNetworkReply* reply);

// The same for the body of a finished reply (network errors are the caller's): also null for a reply
// that boundPictureDownload aborted. Reads the body only when it is within the bound.
QImage readBoundedPicture(QNetworkReply* reply, const char* who);
