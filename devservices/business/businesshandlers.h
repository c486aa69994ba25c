#pragma once

#include <functional>
#include <string>

class BusinessConnection;
class BusinessServer;

namespace google {
namespace protobuf {
class Message;
}
}  // namespace google

// The request handlers of the local business server, keyed by message type name. Each handler file
// registers its own (KV_REGISTER_BUSINESS_HANDLER) and answers with BusinessServer::reply.
class BusinessHandlers {
public:
    using Handler =
        std::function<void(BusinessServer&, BusinessConnection&, const google::protobuf::Message&)>;

    static bool add(const std::string& typeName, Handler handler);
    // Null when none is registered.
    static Handler find(const std::string& typeName);

    // A handler taking the request as its generated class. The name is given as text because
    // descriptors must not be touched during static initialisation.
    template <typename Msg>
    static bool add(const std::string& typeName,
                    std::function<void(BusinessServer&, BusinessConnection&, const Msg&)> handler) {
        return add(typeName, [handler](BusinessServer& server, BusinessConnection& connection,
                                       const google::protobuf::Message& message) {
            if (const Msg* typed = dynamic_cast<const Msg*>(&message)) handler(server, connection, *typed);
        });
    }
};

// KV_REGISTER_BUSINESS_HANDLER(HeartBeatRequest, OnHeartBeat) with
// void OnHeartBeat(BusinessServer&, BusinessConnection&, const HeartBeatRequest&).
#define KV_REGISTER_BUSINESS_HANDLER(Msg, Function)                           \
    static const bool kv_business_handler_##Msg = BusinessHandlers::add<Msg>( \
        #Msg, std::function<void(BusinessServer&, BusinessConnection&, const Msg&)>(Function))
