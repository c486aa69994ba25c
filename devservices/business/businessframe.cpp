/*
 * Turns protobuf messages into length-prefixed frames and checked frame bodies back into messages.
 * encode serialises a message and leaves the layout to encodeRaw, which writes whatever name,
 * payload and checksum it is given. decode checks size, checksum, signature and name before create
 * picks the class to parse into, so no payload is parsed for a frame refused earlier. The
 * functions keep no connection state; the caller passes the signature each time.
 */
#include "businessframe.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cstring>

#include "Agreement.pb.h"

void BusinessFrame::putBigEndian(char* out, quint32 value) {
    out[0] = static_cast<char>(value >> 24);
    out[1] = static_cast<char>(value >> 16);
    out[2] = static_cast<char>(value >> 8);
    out[3] = static_cast<char>(value);
}

quint32 BusinessFrame::bigEndian(const char* in) {
    // Read as unsigned, since a signed char of 0xFF would widen to 0xFFFFFFFF and spoil the upper
    // bytes. The bytes 00 00 01 02 give 258.
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

QByteArray BusinessFrame::encodeRaw(const QByteArray& signature, const QByteArray& typeName,
                                    const QByteArray& payload, quint32 checkSum) {
    // Four bytes are held for the length, which is known only once the rest is in place.
    QByteArray frame(4, '\0');
    // Cut or padded to exactly 32 bytes, because decode reads the name length at a fixed offset.
    frame += signature.left(kSignatureLength).leftJustified(kSignatureLength, '\0');
    char field[4];
    // The length counts the closing NUL: "HeartBeatRequest" has 16 characters and is sent as 17.
    putBigEndian(field, static_cast<quint32>(typeName.size() + 1));
    frame.append(field, 4);
    frame += typeName;
    frame += '\0';
    frame += payload;
    putBigEndian(field, checkSum);
    frame.append(field, 4);
    // The prefix does not count itself. With that name and an empty payload the frame is 4 + 32 +
    // 4 + 17 + 4 = 61 bytes and the prefix says 57.
    putBigEndian(frame.data(), static_cast<quint32>(frame.size() - 4));
    return frame;
}

QByteArray BusinessFrame::encode(const QByteArray& signature, const google::protobuf::Message& message) {
    // The partial form skips the check for required fields, so an incomplete message can still be
    // framed.
    const std::string payload = message.SerializePartialAsString();
    return encodeRaw(signature, QByteArray::fromStdString(message.GetTypeName()),
                     QByteArray(payload.data(), static_cast<int>(payload.size())));
}

QByteArray BusinessFrame::signaturePacket(const QByteArray& signature) {
    QByteArray packet(4, '\0');
    putBigEndian(packet.data(), kSignatureLength);
    packet += signature.left(kSignatureLength).leftJustified(kSignatureLength, '\0');
    return packet;
}

std::shared_ptr<google::protobuf::Message> BusinessFrame::decode(const QByteArray& body,
                                                                 const QByteArray& signature, QString* why,
                                                                 QString* typeName) {
    auto refuse = [why](const char* reason) {
        if (why) *why = QString::fromLatin1(reason);
        return nullptr;
    };
    const int length = body.size();
    // This bound keeps the fixed reads below, up to offset 35 and in the last four bytes, inside
    // the body.
    if (length < 46) return refuse("body too short");
    const char* data = body.constData();
    if (bigEndian(data + length - 4) != 0) return refuse("checksum not zero");
    if (signature.size() != kSignatureLength ||
        std::memcmp(data, signature.constData(), kSignatureLength) != 0)
        return refuse("foreign signature");
    const quint32 nameLength = bigEndian(data + 32);
    // 40 is signature, name length and checksum together. The comparison is unsigned, so a huge
    // value is refused here before it is cast to int below.
    if (nameLength < 2 || nameLength > quint32(length - 40)) return refuse("bad name length");
    // strnlen stops at the first NUL or at nameLength, so a name without its NUL cannot run on
    // into the payload.
    const std::string name(data + 36, strnlen(data + 36, nameLength));
    if (typeName) *typeName = QString::fromStdString(name);
    std::shared_ptr<google::protobuf::Message> message = create(name);
    if (!message) return refuse("unknown message type");
    // The payload lies between name and checksum: in a body of 60 with a name length of 18 it is 2
    // bytes at offset 54. Parsing partially lets a missing required field get its own reason
    // below.
    if (!message->ParsePartialFromArray(data + 36 + nameLength, length - 40 - static_cast<int>(nameLength)))
        return refuse("malformed payload");
    if (!message->IsInitialized()) return refuse("required field missing");
    return message;
}

std::shared_ptr<google::protobuf::Message> BusinessFrame::create(const std::string& typeName) {
    // Only the messages of Agreement.proto; naming one keeps the schema linked in.
    static const google::protobuf::FileDescriptor* schema = VerifyResponseMsgV2::descriptor()->file();
    const google::protobuf::Descriptor* descriptor =
        google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(typeName);
    // The generated pool holds the messages of every linked schema, so a name found there may
    // still belong to another file.
    if (!descriptor || descriptor->file() != schema) return nullptr;
    const google::protobuf::Message* prototype =
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(descriptor);
    return prototype ? std::shared_ptr<google::protobuf::Message>(prototype->New()) : nullptr;
}
