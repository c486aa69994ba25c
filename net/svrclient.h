#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace google {
namespace protobuf {
class Message;
}
}  // namespace google

class Receivable;

// The one TCP connection to the business server. Requests are written synchronously on the caller's
// thread; connects, reads, decoding, handler calls and every link failure run on the client's io thread.
// All socket use is serialised by one lock that the io thread never holds while it calls the handler,
// so a handler blocked in a blocking queued emit never stalls a sender.
class SvrClient {
public:
    // Connection states and failure codes (ZQResCode).
    enum {
        kIdle = 1000,
        kRefused = 1100,
        kConnectTimeout = 1101,
        kConnectError = 1103,
        kConnected = 1105,
        kLinkFailed = 1106,
    };
    static constexpr int kSignatureLength = 32;
    static constexpr int kReconnectLimit = 5;
    // Larger frames are a receive failure, so a peer cannot make the client allocate without limit.
    static constexpr int kMaxBodyLength = 16 * 1024 * 1024;

    SvrClient();
    ~SvrClient();
    SvrClient(const SvrClient&) = delete;
    SvrClient& operator=(const SvrClient&) = delete;

    void SetHandler(Receivable* handler);
    // The address of the last connect started; false before the first.
    bool Server(std::string* address, int* port);
    // Starts one connect attempt to a numeric IPv4 address; false when it could not be started.
    bool AsyncConnect(const std::string& address, int port);
    void Close();
    // Writes one frame; true when written. A failure is handled (1106, reconnect) on the io thread.
    bool Send(const google::protobuf::Message& message);
    // 1000 idle or connecting, 1105 connected, 1106 failed.
    int GetState() const { return m_state.load(); }

    void SetSignature(const char* text);
    void GetSignature(char* out) const;
    void EncodeFrame(const google::protobuf::Message& message, std::string& out) const;
    // Decodes the body the read loop has just received; empty when the frame is dropped.
    std::shared_ptr<google::protobuf::Message> DecodeFrame() const;
    static std::shared_ptr<google::protobuf::Message> CreateMessage(const std::string& typeName);
    // Writes the 36-byte signature packet on the current connection.
    bool SendSignature();

    // The codec on explicit data, for the server side of tests, the fuzzer and the benchmarks.
    static void EncodeFrame(const char* signature, const google::protobuf::Message& message,
                            std::string& out);
    static std::shared_ptr<google::protobuf::Message> DecodeBody(const char* body, std::size_t length,
                                                                 const char* signature);

    // The session signature from a UUID's text form with braces ("{8-4-4-4-12}"): the 32 characters
    // after the opening brace. Empty when the text is too short.
    static std::string MakeSignature(const std::string& uuidText);
    // A fresh signature from a random UUID.
    static std::string NewSignature();
    // The signature as it may appear in a log: it is a session key.
    static std::string MaskSignature(const char* signature);
    // Server address and port: Addr and Port of the settings, else BusinessHost and BusinessPort of
    // service.ini (port 9000 when that is missing too). False, with a log line, when no address is known.
    static bool ConfiguredServer(std::string* address, int* port);
    // The socket error as the numbers the client's logic and logs use (995 aborted, 1236 aborted
    // locally, 1214 invalid network name, 10060 timed out, 10061 refused), else the system's value.
    static int SystemErrorCode(const boost::system::error_code& error);

    // Limit of one connect attempt (3 s); tests shorten it.
    void SetConnectTimeoutMs(int ms) { m_connectTimeoutMs.store(ms); }
    int ReconnectCount() const { return m_reconnectCount.load(); }

    // Exit: stops calling the handler, closes the link, delivers the events posted to the calling
    // thread (which releases an io thread blocked in a blocking queued emit) and joins the io thread.
    // Must not be called from a handler.
    void Shutdown();

private:
    void OnConnect(const boost::system::error_code& error, std::uint64_t attempt);
    void OnConnectTimeout(const boost::system::error_code& error, std::uint64_t attempt);
    void OnNetError(int code);
    bool OperateSysError(const boost::system::error_code& error);
    void ReportLinkFailure(int code);
    void ReceiveMessageLength(std::uint64_t attempt);
    void ReceiveMessageLengthCB(const boost::system::error_code& error, std::uint64_t attempt);
    void ReceiveMessageBodyCB(const boost::system::error_code& error, std::size_t bytes,
                              std::uint64_t attempt);
    void Dispatch();

    // Callers hold m_socketMutex.
    void StartReadLocked(std::uint64_t attempt);
    void CloseSocketLocked();
    boost::system::error_code WriteSignatureLocked();
    bool IsCurrent(std::uint64_t attempt);
    bool OnIoThread() const { return std::this_thread::get_id() == m_ioThreadId; }

    boost::asio::io_context m_io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work;
    boost::asio::steady_timer m_timer;
    boost::asio::ip::tcp::socket m_socket;
    std::thread m_thread;
    std::thread::id m_ioThreadId;
    std::atomic<bool> m_ioDone{false};

    // Guards the socket, the timer, the attempt number, m_ready and the remembered address.
    std::mutex m_socketMutex;
    // Every connect attempt has its own number; completions of an older one are stale and ignored.
    std::uint64_t m_attempt = 0;
    // Set once the signature packet is written, so nothing overtakes it on a new connection.
    bool m_ready = false;
    // The current attempt has not completed yet: a timer expiry queued just before its completion
    // must not close the new connection.
    bool m_connecting = false;
    std::string m_address;
    int m_port = 9000;

    std::vector<char> m_recvBuffer;  // io thread only
    std::uint32_t m_lengthField = 0;
    int m_expectedSize = 0;

    Receivable* m_handler = nullptr;
    mutable std::mutex m_signatureMutex;
    char m_signature[kSignatureLength + 1] = {};

    std::atomic<int> m_state{kIdle};
    std::atomic<int> m_reconnectCount{0};
    std::atomic<int> m_connectTimeoutMs{3000};
    std::atomic<bool> m_stopping{false};
};
