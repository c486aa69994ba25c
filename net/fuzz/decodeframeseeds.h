#pragma once

// The frame decoder fuzzer's seeds: one whole frame body (signature to checksum) per message type of the
// schema, every field set, so the fuzzer starts past the frame checks and inside each parser; and its
// dictionary, the type names as they stand in a frame. Written by decodeframe_seeds into net/fuzz/corpus
// and net/fuzz/decodeframe.dict; tests/net checks those files still match the schema.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/reflection.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Agreement.pb.h"
#include "svrclient.h"

namespace decodeframeseeds {

// The signature every seed carries; the fuzz target checks against the same.
constexpr char kSignature[] = "0123456789abcdef0123456789abcdef";

inline void Fill(google::protobuf::Message* message, int depth) {
    using google::protobuf::FieldDescriptor;
    const google::protobuf::Reflection* reflection = message->GetReflection();
    const google::protobuf::Descriptor* type = message->GetDescriptor();
    for (int i = 0; i < type->field_count(); ++i) {
        const FieldDescriptor* field = type->field(i);
        const bool repeated = field->is_repeated();
        // Small values that still take a varint of their own; the field's name as its text.
        const int n = field->number();
        switch (field->cpp_type()) {
            case FieldDescriptor::CPPTYPE_INT32:
                repeated ? reflection->AddInt32(message, field, n) : reflection->SetInt32(message, field, n);
                break;
            case FieldDescriptor::CPPTYPE_INT64:
                repeated ? reflection->AddInt64(message, field, n) : reflection->SetInt64(message, field, n);
                break;
            case FieldDescriptor::CPPTYPE_UINT32:
                repeated ? reflection->AddUInt32(message, field, n) : reflection->SetUInt32(message, field, n);
                break;
            case FieldDescriptor::CPPTYPE_UINT64:
                repeated ? reflection->AddUInt64(message, field, n) : reflection->SetUInt64(message, field, n);
                break;
            case FieldDescriptor::CPPTYPE_DOUBLE:
                repeated ? reflection->AddDouble(message, field, n) : reflection->SetDouble(message, field, n);
                break;
            case FieldDescriptor::CPPTYPE_FLOAT:
                repeated ? reflection->AddFloat(message, field, n) : reflection->SetFloat(message, field, n);
                break;
            case FieldDescriptor::CPPTYPE_BOOL:
                repeated ? reflection->AddBool(message, field, true) : reflection->SetBool(message, field, true);
                break;
            case FieldDescriptor::CPPTYPE_ENUM:
                repeated ? reflection->AddEnum(message, field, field->enum_type()->value(0))
                         : reflection->SetEnum(message, field, field->enum_type()->value(0));
                break;
            case FieldDescriptor::CPPTYPE_STRING:
                repeated ? reflection->AddString(message, field, field->name())
                         : reflection->SetString(message, field, field->name());
                break;
            case FieldDescriptor::CPPTYPE_MESSAGE:
                // Records nest shallowly in this schema; the bound only guards a recursive type.
                if (depth < 4)
                    Fill(repeated ? reflection->AddMessage(message, field) : reflection->MutableMessage(message, field),
                         depth + 1);
                break;
        }
    }
}

// (type name, frame body) for every message type of the schema, in the schema's order.
inline std::vector<std::pair<std::string, std::string>> Seeds() {
    std::vector<std::pair<std::string, std::string>> seeds;
    const google::protobuf::FileDescriptor* schema = VerifyResponseMsgV2::descriptor()->file();
    for (int i = 0; i < schema->message_type_count(); ++i) {
        const std::string name = schema->message_type(i)->full_name();
        std::shared_ptr<google::protobuf::Message> message = SvrClient::CreateMessage(name);
        if (!message) continue;
        Fill(message.get(), 0);
        std::string frame;
        SvrClient::EncodeFrame(kSignature, *message, frame);
        seeds.emplace_back(name, frame.substr(4));
    }
    return seeds;
}

// libFuzzer's dictionary: each type name with its terminating zero, as a frame carries it.
inline std::string Dictionary() {
    std::string dictionary = "# Message type names as frames carry them (written by decodeframe_seeds).\n";
    for (const auto& seed : Seeds()) dictionary += "\"" + seed.first + "\\x00\"\n";
    return dictionary;
}

}  // namespace decodeframeseeds
