#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <string>

namespace google {
namespace protobuf {
class Message;
}
}  // namespace google

// The business server's side of the frame format: [BodyLength][signature 32][NameLength][name NUL]
// [payload][CheckSum 0], integers big-endian. Written apart from the client's codec, so each checks the
// other.
class BusinessFrame {
public:
    static constexpr int kSignatureLength = 32;
    // Longest body the server accepts or a peer could need.
    static constexpr int kMaxBodyLength = 16 * 1024 * 1024;

    // The whole frame, length prefix included. Required fields are not checked here.
    static QByteArray encode(const QByteArray& signature, const google::protobuf::Message& message);
    // A frame with the given type name and raw payload, for deliberately broken frames.
    static QByteArray encodeRaw(const QByteArray& signature, const QByteArray& typeName,
                                const QByteArray& payload, quint32 checkSum = 0);
    // The 36-byte packet that opens a connection.
    static QByteArray signaturePacket(const QByteArray& signature);

    // Decodes one body (the bytes after BodyLength). Null with `why` set when the frame is refused;
    // `typeName` gets the name read from the frame whenever there is one.
    static std::shared_ptr<google::protobuf::Message> decode(const QByteArray& body,
                                                             const QByteArray& signature, QString* why,
                                                             QString* typeName = nullptr);
    // A new message of the schema by its type name, or null.
    static std::shared_ptr<google::protobuf::Message> create(const std::string& typeName);

    static void putBigEndian(char* out, quint32 value);
    static quint32 bigEndian(const char* in);
};
