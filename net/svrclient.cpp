/*
 * Runs one framed TCP link and turns protobuf messages into frames and back. AsyncConnect starts a
 * connect with a timeout; on success the signature packet goes out first, then length reads and
 * body reads alternate until the link closes. Bodies are decoded and handed to the handler on a
 * single io thread, while Send writes on whichever thread calls it. The socket, the attempt number
 * and the ready flag are shared under m_socketMutex. Failures meet in OnNetError, which reconnects
 * up to a limit before it reports. The handler and the signature need to be set before the first
 * AsyncConnect.
 */
#include "svrclient.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <QCoreApplication>
#include <QUuid>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <cstring>
#include <exception>

#include "Agreement.pb.h"
#include "log.h"
#include "protobuflog.h"
#include "receivable.h"
#include "serviceconfig.h"
#include "systeminformation.h"
#include "threadstart.h"

namespace asio = boost::asio;
using boost::system::error_code;

namespace {
// Result codes of SystemErrorCode, which OnConnect and OperateSysError branch on.
constexpr int kAborted = 995;
constexpr int kAbortedLocally = 1236;
constexpr int kInvalidNetName = 1214;
constexpr int kTimedOut = 10060;
constexpr int kConnRefused = 10061;
constexpr int kDefaultPort = 9000;

// Shifting the value, rather than copying its memory, gives the same bytes on any host: 70 becomes
// 00 00 00 46.
void PutBigEndian(char* out, std::uint32_t value) {
    out[0] = static_cast<char>(value >> 24);
    out[1] = static_cast<char>(value >> 16);
    out[2] = static_cast<char>(value >> 8);
    out[3] = static_cast<char>(value);
}

std::uint32_t GetBigEndian(const char* in) {
    // Plain char may be signed, and a byte such as 0x80 would then smear ones over the higher
    // bits.
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Only the messages of Agreement.proto travel on this link. Naming a generated type here also keeps
// the schema's registration linked into every program that uses the client.
const google::protobuf::FileDescriptor* Schema() {
    static const google::protobuf::FileDescriptor* file = VerifyResponseMsgV2::descriptor()->file();
    return file;
}
}  // namespace

// The work guard keeps run() from returning while nothing is pending, so the io thread lives from
// here to Shutdown.
SvrClient::SvrClient() : m_work(asio::make_work_guard(m_io)), m_timer(m_io), m_socket(m_io) {
    RouteProtobufLog();
    m_thread = StartThread([this] {
        // An exception from a handler leaves run(), which may be entered again without a restart;
        // a normal return means the context was stopped, and ends the loop.
        for (;;) {
            try {
                m_io.run();
                break;
            } catch (const std::exception& e) {
                // A handler must not take the io thread down with it.
                LogWrite(LOG_ERROR, "SvrClient io thread caught: %s", e.what());
            }
        }
        m_ioDone = true;
    });
    m_ioThreadId = m_thread.get_id();
}

SvrClient::~SvrClient() { Shutdown(); }

// The first call does the work; a later one, such as the destructor's after an explicit Shutdown,
// only joins a thread that is still joinable. m_stopping is set before the socket closes, so
// handlers that are ended by the close neither reconnect nor report.
void SvrClient::Shutdown() {
    if (m_stopping.exchange(true)) {
        if (m_thread.joinable() && !OnIoThread()) m_thread.join();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_socketMutex);
        CloseSocketLocked();
    }
    m_work.reset();
    m_io.stop();
    // A thread cannot join itself, so here it is detached and left to run out of its loop.
    if (OnIoThread()) {
        LogWrite(LOG_ERROR, "SvrClient::Shutdown called on its own io thread");
        m_thread.detach();
        return;
    }
    // A handler may be blocked in a blocking queued emit to this thread: deliver the posted events
    // until the io thread has left its loop.
    while (!m_ioDone.load()) {
        if (QCoreApplication::instance()) QCoreApplication::sendPostedEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_thread.join();
}

void SvrClient::SetHandler(Receivable* handler) { m_handler = handler; }

// False, with both outputs untouched, until AsyncConnect has accepted an address. True does not
// mean connected: the address outlives Close and failed attempts.
bool SvrClient::Server(std::string* address, int* port) {
    std::lock_guard<std::mutex> lock(m_socketMutex);
    if (m_address.empty()) return false;
    *address = m_address;
    *port = m_port;
    return true;
}

// True means only that an attempt has started; its outcome comes later through the handler. False
// means that no connect was started and no report will follow from this call.
bool SvrClient::AsyncConnect(const std::string& address, int port) {
    LogWrite(LOG_DEBUG, "AsyncConnect Begin, SvrIP = %s, Port = %d ", address.c_str(), port);
    if (address.empty() || port < 1 || port > 65535) {
        LogWrite(LOG_DEBUG, "SvrIp is Empty or SvrPort is zero！");
        return false;
    }
    if (m_stopping) return false;
    // Ends the previous connection and retires its handlers. It takes m_socketMutex itself, so it
    // has to come before the lock below.
    Close();

    std::lock_guard<std::mutex> lock(m_socketMutex);
    // OnNetError reads these two back when it reconnects.
    m_port = port;
    m_address = address;
    error_code error;
    if (!m_socket.is_open()) {
        m_socket.open(asio::ip::tcp::v4(), error);
        if (error) {
            LogWrite(LOG_ERROR, "AsyncConnect cannot open a socket: %s", error.message().c_str());
            return false;
        }
        m_socket.set_option(asio::socket_base::keep_alive(true), error);
    }
    // A host name is not resolved.
    const asio::ip::address_v4 ip = asio::ip::make_address_v4(address, error);
    if (error) return false;

    // The number is captured by both the connect and its timer. If Close moved it from 5 to 6,
    // this attempt is 7, and a late handler that still carries 5 fails its comparison and does
    // nothing.
    const std::uint64_t attempt = ++m_attempt;
    m_connecting = true;
    m_socket.async_connect(asio::ip::tcp::endpoint(ip, static_cast<unsigned short>(port)),
                           [this, attempt](const error_code& e) { OnConnect(e, attempt); });
    m_timer.expires_after(std::chrono::milliseconds(m_connectTimeoutMs.load()));
    m_timer.async_wait([this, attempt](const error_code& e) { OnConnectTimeout(e, attempt); });
    return true;
}

// Closing on purpose is not reported: the aborted read comes back with an outdated attempt number
// and is dropped.
void SvrClient::Close() {
    std::lock_guard<std::mutex> lock(m_socketMutex);
    CloseSocketLocked();
    m_state = kIdle;
}

// The caller holds m_socketMutex. Cancelling cannot recall a handler that is already queued with a
// success code, so raising m_attempt is what disarms it.
void SvrClient::CloseSocketLocked() {
    m_timer.cancel();
    ++m_attempt;
    m_ready = false;
    m_connecting = false;
    if (m_socket.is_open()) {
        LogWrite(LOG_DEBUG, "socket isOpened ,m_socket wants Close.");
        error_code error;
        m_socket.close(error);
        if (error) LogWrite(LOG_ERROR, "Close Event Function ,Was Error!!! %s", error.message().c_str());
    }
}

// The answer is a snapshot, as the lock is gone on return. Code that starts another read therefore
// compares again under its own lock.
bool SvrClient::IsCurrent(std::uint64_t attempt) {
    std::lock_guard<std::mutex> lock(m_socketMutex);
    return attempt == m_attempt;
}

void SvrClient::OnConnect(const error_code& error, std::uint64_t attempt) {
    const int code = SystemErrorCode(error);
    if (code == 0)
        LogWrite(LOG_DEBUG, "NetWork is Connect callback Success ,system errorcode = %d", code);
    else
        LogWrite(LOG_DEBUG, "NetWork connect failed ,system errorcode = %d", code);
    error_code writeError;
    bool ready = false;
    {
        std::lock_guard<std::mutex> lock(m_socketMutex);
        // A completion of an older attempt must not touch the timer of the current one.
        if (attempt != m_attempt) return;
        m_connecting = false;
        m_timer.cancel();
        if (code == 0) {
            m_state = kConnected;
            // The signature is written before m_ready is set, and Send refuses to write until
            // then, so no frame can overtake it on a new connection.
            writeError = WriteSignatureLocked();
            if (!writeError) {
                m_ready = ready = true;
                StartReadLocked(attempt);
            }
        }
    }
    // The lock is released by now because OnNetError takes it again, and so does a handler that
    // calls Send. The read started above cannot deliver a message before OnConnected returns,
    // since both run on the one io thread.
    switch (code) {
        case 0:
            if (!ready) {
                OperateSysError(writeError);
                return;
            }
            if (m_handler && !m_stopping) m_handler->OnConnected();
            break;
        // The connect was cancelled by closing the socket, which is no failure to retry.
        case kAborted:
            break;
        case kInvalidNetName:
        case kConnRefused:
            OnNetError(kRefused);
            break;
        case kTimedOut:
            OnNetError(kConnectTimeout);
            break;
        default:
            OnNetError(kConnectError);
            break;
    }
}

void SvrClient::OnConnectTimeout(const error_code& error, std::uint64_t attempt) {
    if (error) return;
    {
        std::lock_guard<std::mutex> lock(m_socketMutex);
        // The timer may expire just as the connect succeeds, with its handler already queued. The
        // attempt number still matches then, and only m_connecting shows that there is nothing
        // left to time out.
        if (attempt != m_attempt || !m_connecting) return;
        LogWrite(LOG_DEBUG, "AsyncConnect was TimeOut to Connect Server.");
        CloseSocketLocked();
    }
    OnNetError(kConnectTimeout);
}

// Runs on the io thread; other threads come here through ReportLinkFailure. The address is copied
// out and the lock released first, because AsyncConnect locks the same mutex.
void SvrClient::OnNetError(int code) {
    m_state = kLinkFailed;
    if (m_stopping) return;
    std::string address;
    int port = 0;
    {
        std::lock_guard<std::mutex> lock(m_socketMutex);
        // A failed link is not left open for a later Send to write into.
        CloseSocketLocked();
        address = m_address;
        port = m_port;
    }
    // With a limit of N, N failures in a row each start a new attempt at once, and the next one is
    // reported. The count then returns to 0, so a later AsyncConnect has its full budget again.
    if (m_reconnectCount < kReconnectLimit) {
        AsyncConnect(address, port);
        ++m_reconnectCount;
    } else if (m_handler) {
        m_reconnectCount = 0;
        m_handler->OnError(code);
    }
}

void SvrClient::ReportLinkFailure(int code) {
    // Failures found elsewhere are handled on the io thread, so reconnects and the report (which ends in
    // a blocking queued emit) never run on the GUI thread.
    asio::post(m_io, [this, code] { OnNetError(code); });
}

// Returns true for no error and for the two abort codes, which count as a deliberate close.
// Anything else is passed on as a link failure, and false is returned. Call it without
// m_socketMutex, since on the io thread it enters OnNetError directly.
bool SvrClient::OperateSysError(const error_code& error) {
    const int code = SystemErrorCode(error);
    LogWrite(LOG_DEBUG, "OperateSysError  error.value:%d ", code);
    if (code == 0 || code == kAborted || code == kAbortedLocally) return true;
    if (OnIoThread())
        OnNetError(kLinkFailed);
    else
        ReportLinkFailure(kLinkFailed);
    return false;
}

// Maps portable asio errors to fixed codes, so the callers' branches do not depend on the
// platform's numbering: a refused connection is 10061 here, though Linux itself calls it 111.
// Unlisted errors keep their own value.
int SvrClient::SystemErrorCode(const error_code& error) {
    if (!error) return 0;
    if (error == asio::error::operation_aborted) return kAborted;
    if (error == asio::error::connection_aborted) return kAbortedLocally;
    if (error == asio::error::connection_refused) return kConnRefused;
    if (error == asio::error::timed_out) return kTimedOut;
    if (error == boost::system::errc::address_not_available || error == asio::error::host_not_found)
        return kInvalidNetName;
    return error.value();
}

// Blocks until the whole frame is written or the write fails. Holding m_socketMutex throughout
// keeps frames from several threads from mixing. True means the system took the bytes, not that
// the server has read them.
bool SvrClient::Send(const google::protobuf::Message& message) {
    std::string frame;
    EncodeFrame(message, frame);
    error_code error;
    {
        std::lock_guard<std::mutex> lock(m_socketMutex);
        if (!m_ready)
            error = asio::error::not_connected;
        else
            asio::write(m_socket, asio::buffer(frame), error);
    }
    LogWrite(LOG_DEBUG, "Send Protobuf::message Type:%s", message.GetTypeName().c_str());
    if (!error) return true;
    const int code = SystemErrorCode(error);
    LogWrite(LOG_DEBUG, "OperateSysError  error.value:%d ", code);
    // Sending while the link is not ready lands here too, and so enters the reconnect path. The
    // failure is posted even from the io thread, so a handler that calls Send is not called again
    // from inside it.
    if (code != kAborted && code != kAbortedLocally) ReportLinkFailure(kLinkFailed);
    return false;
}

// The caller holds m_socketMutex, and m_signatureMutex is taken inside it; keep that order
// wherever both are needed. The packet is a length field of 32 and the 32 signature bytes, without
// the type name and checksum of a message frame.
error_code SvrClient::WriteSignatureLocked() {
    char packet[4 + kSignatureLength];
    PutBigEndian(packet, kSignatureLength);
    {
        std::lock_guard<std::mutex> lock(m_signatureMutex);
        m_signature[kSignatureLength] = '\0';
        LogWrite(LOG_DEBUG, "Send Signature to Server - %s", MaskSignature(m_signature).c_str());
        std::memcpy(packet + 4, m_signature, kSignatureLength);
    }
    error_code error;
    asio::write(m_socket, asio::buffer(packet, sizeof packet), error);
    return error;
}

bool SvrClient::SendSignature() {
    error_code error;
    {
        std::lock_guard<std::mutex> lock(m_socketMutex);
        error = WriteSignatureLocked();
    }
    // Checked only after unlocking, because a failure can lead to OnNetError, which locks
    // m_socketMutex.
    return OperateSysError(error);
}

void SvrClient::ReceiveMessageLength(std::uint64_t attempt) {
    std::lock_guard<std::mutex> lock(m_socketMutex);
    if (attempt != m_attempt || !m_ready) return;
    StartReadLocked(attempt);
}

// The caller holds m_socketMutex. One read is pending at a time, and it fills members rather than
// locals because the storage must outlive this call.
void SvrClient::StartReadLocked(std::uint64_t attempt) {
    LogWrite(LOG_DEBUG, "ReceiveMessageLength Begin...");
    m_lengthField = 0;
    if (!m_socket.is_open()) return;
    asio::async_read(
        m_socket, asio::buffer(&m_lengthField, sizeof m_lengthField),
        [this, attempt](const error_code& e, std::size_t) { ReceiveMessageLengthCB(e, attempt); });
}

void SvrClient::ReceiveMessageLengthCB(const error_code& error, std::uint64_t attempt) {
    if (error) {
        const bool current = IsCurrent(attempt);
        // Closing the connection ourselves (a quit, a logout, a reconnect) ends the pending read as well;
        // only a link lost under a live connection is an error.
        if (current && !m_stopping && SystemErrorCode(error) != kAborted)
            LogWrite(LOG_ERROR, "ReceiveMessageLengthCB is Error .");
        else
            LogWrite(LOG_DEBUG, "ReceiveMessageLengthCB: read ended by closing the connection");
        if (current) OperateSysError(error);
        return;
    }
    m_recvBuffer.clear();
    // A length of 0x80000000 or more turns negative in the cast, so the check for values up to 0
    // catches it as well: FF FF FF FF reads as -1.
    m_expectedSize = static_cast<int>(GetBigEndian(reinterpret_cast<const char*>(&m_lengthField)));
    LogWrite(LOG_DEBUG, "ReceiveMessageLengthCB Begin... Recv Body Size = %d", m_expectedSize);
    if (m_expectedSize <= 0 || m_expectedSize > kMaxBodyLength) {
        // No body to read, or more than any message of the schema: the stream cannot be trusted.
        LogWrite(LOG_ERROR, "Frame length %d out of range, dropping the connection", m_expectedSize);
        if (IsCurrent(attempt)) OnNetError(kLinkFailed);
        return;
    }
    std::lock_guard<std::mutex> lock(m_socketMutex);
    if (attempt != m_attempt || !m_socket.is_open()) return;
    // Sized only after the range check, so a received length cannot ask for more than
    // kMaxBodyLength. The pending read points into this storage, which must not be resized until
    // it completes.
    m_recvBuffer.resize(static_cast<std::size_t>(m_expectedSize));
    asio::async_read(
        m_socket, asio::buffer(m_recvBuffer),
        [this, attempt](const error_code& e, std::size_t bytes) { ReceiveMessageBodyCB(e, bytes, attempt); });
}

void SvrClient::ReceiveMessageBodyCB(const error_code& error, std::size_t bytes, std::uint64_t attempt) {
    if (error) {
        LogWrite(LOG_DEBUG, "ReceiveMessageBodyCB is Error .");
        if (IsCurrent(attempt)) OperateSysError(error);
        return;
    }
    LogWrite(LOG_DEBUG, "Read_buffer size =%d", static_cast<int>(m_recvBuffer.size()));
    // Decoding and the handler finish before the next read starts, so the buffer is not
    // overwritten under them and messages keep their order. A body that fails to decode is skipped
    // and the connection stays up. If the handler closed the link, the attempt check in
    // ReceiveMessageLength ends the chain.
    if (bytes == static_cast<std::size_t>(m_expectedSize) && IsCurrent(attempt)) Dispatch();
    ReceiveMessageLength(attempt);
}

// The handler is called with no lock held, so it may use Send or Close. The message it gets is
// released when this method returns, unless the handler copies it.
void SvrClient::Dispatch() {
    if (!m_handler) return;
    std::shared_ptr<google::protobuf::Message> message = DecodeFrame();
    if (!message) return;
    // The budget is renewed by a frame, not by a bare connect: a server that accepts and drops at
    // once must not keep the client reconnecting forever.
    m_reconnectCount = 0;
    LogWrite(LOG_DEBUG, "Dispatch TpyeName = %s", message->GetTypeName().c_str());
    if (!m_stopping) m_handler->OnMessage(*message);
}

// Null or a text under 32 characters leaves the old signature in place; a longer one is cut to 32.
// A connection already open has announced the previous signature.
void SvrClient::SetSignature(const char* text) {
    if (!text || strnlen(text, kSignatureLength) < static_cast<std::size_t>(kSignatureLength)) return;
    std::lock_guard<std::mutex> lock(m_signatureMutex);
    std::memset(m_signature, 0, sizeof m_signature);
    std::memcpy(m_signature, text, kSignatureLength);
}

// Writes exactly kSignatureLength bytes and no terminating zero.
void SvrClient::GetSignature(char* out) const {
    if (!out) return;
    std::lock_guard<std::mutex> lock(m_signatureMutex);
    std::memcpy(out, m_signature, kSignatureLength);
}

void SvrClient::EncodeFrame(const google::protobuf::Message& message, std::string& out) const {
    char signature[kSignatureLength];
    GetSignature(signature);
    EncodeFrame(signature, message, out);
}

// Replaces out with length, signature, name length, name with its zero, payload and four zero
// bytes. A 19-character name and a 10-byte payload give a name length of 20 and a body of 32 + 4 +
// 20 + 10 + 4 = 70; the length field says 70 and the frame is 74 bytes.
void SvrClient::EncodeFrame(const char* signature, const google::protobuf::Message& message,
                            std::string& out) {
    // Room for the length, which is known only at the end.
    out.resize(4);
    out.append(signature, kSignatureLength);
    const std::string name = message.GetTypeName();
    char field[4];
    PutBigEndian(field, static_cast<std::uint32_t>(name.size() + 1));
    out.append(field, 4);
    out.append(name.c_str(), name.size() + 1);
    // The partial form also encodes a message whose required fields are not all set.
    message.AppendPartialToString(&out);
    out.append(4, '\0');
    PutBigEndian(&out[0], static_cast<std::uint32_t>(out.size() - 4));
}

std::shared_ptr<google::protobuf::Message> SvrClient::DecodeFrame() const {
    char signature[kSignatureLength];
    GetSignature(signature);
    return DecodeBody(m_recvBuffer.data(), m_recvBuffer.size(), signature);
}

std::shared_ptr<google::protobuf::Message> SvrClient::DecodeBody(const char* body, std::size_t length,
                                                                 const char* signature) {
    RouteProtobufLog();  // also for callers without a client (the fuzzer, the test peers)
    constexpr std::size_t kMinBody = 46;
    constexpr std::size_t kFixed = 40;  // signature, NameLength, CheckSum
    if (!body || length < kMinBody || length > static_cast<std::size_t>(kMaxBodyLength)) return nullptr;
    // The last four bytes are the checksum field, accepted only as zero, which is what EncodeFrame
    // writes.
    if (GetBigEndian(body + length - 4) != 0) return nullptr;
    if (std::memcmp(body, signature, kSignatureLength) != 0) return nullptr;
    const std::uint32_t nameLength = GetBigEndian(body + 32);
    // At least one character and the zero. The upper bound keeps the payload length below from
    // going under zero.
    if (nameLength < 2 || nameLength > length - kFixed) return nullptr;
    const char* name = body + 36;
    // strnlen stops at nameLength even if the name carries no zero.
    const std::string typeName(name, strnlen(name, nameLength));
    std::shared_ptr<google::protobuf::Message> message = CreateMessage(typeName);
    if (!message) return nullptr;
    const char* payload = name + nameLength;
    // For a body of 70 bytes with a name length of 20, the payload starts at 56 and has 70 - 20 -
    // 40 = 10 bytes, ending just before the checksum.
    const int payloadLength = static_cast<int>(length - nameLength - kFixed);
    // Partial parse plus the required-field check: a bad frame is dropped without a library log line.
    if (!message->ParsePartialFromArray(payload, payloadLength) || !message->IsInitialized()) return nullptr;
    return message;
}

std::shared_ptr<google::protobuf::Message> SvrClient::CreateMessage(const std::string& typeName) {
    const google::protobuf::Descriptor* descriptor =
        google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(typeName);
    // The generated pool holds the types of every schema linked into the program, so a known name
    // alone is not enough.
    if (!descriptor || descriptor->file() != Schema()) return nullptr;
    const google::protobuf::Message* prototype =
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(descriptor);
    if (!prototype) return nullptr;
    // The prototype stays with the factory; New() makes an empty message that the caller owns.
    return std::shared_ptr<google::protobuf::Message>(prototype->New());
}

// "{01234567-89ab-cdef-0123-456789abcdef}" gives "01234567-89ab-cdef-0123-456789ab": hyphens
// count, and the last four digits and the brace fall away. Fewer than 32 usable characters give an
// empty string, which SetSignature ignores.
std::string SvrClient::MakeSignature(const std::string& uuidText) {
    // The characters after the opening brace up to the first white space, at most 39 of them.
    char copied[40] = {};
    std::size_t n = 0;
    for (std::size_t i = 1; i < uuidText.size() && n < sizeof copied - 1; ++i) {
        const char c = uuidText[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') break;
        copied[n++] = c;
    }
    if (n < static_cast<std::size_t>(kSignatureLength)) return std::string();
    return std::string(copied, kSignatureLength);
}

// Only makes the text; the link uses it once it is passed to SetSignature.
std::string SvrClient::NewSignature() {
    return MakeSignature(QUuid::createUuid().toString(QUuid::WithBraces).toStdString());
}

// Keeps the full signature out of the log: "0123456789..." becomes "0123****".
std::string SvrClient::MaskSignature(const char* signature) {
    if (!signature) return std::string();
    const std::size_t n = strnlen(signature, kSignatureLength);
    return std::string(signature, n < 4 ? n : 4) + "****";
}

// The settings object comes before the service configuration, separately for host and port, so the
// two may come from different places. Only the port has a built-in default. False leaves the
// outputs untouched, and either pointer may be null.
bool SvrClient::ConfiguredServer(std::string* address, int* port) {
    SystemInformation* settings = SystemInformation::Instance();
    int p = settings->Port;
    if (p == 0) p = ServiceConfig::Instance().IntValue("BusinessPort", kDefaultPort);
    QString host = settings->Addr;
    if (host.isEmpty()) host = ServiceConfig::Instance().Value("BusinessHost");
    if (host.isEmpty()) {
        LogWrite(LOG_ERROR,
                 "no business server address: set Addr in systemSetting.ini or BusinessHost in service.ini");
        return false;
    }
    if (address) *address = host.toUtf8().toStdString();
    if (port) *port = p;
    return true;
}
