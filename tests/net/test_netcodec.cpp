/*
 * Checks the wire format without a network: the generated protobuf schema, the frame around a
 * message and the dispatch of a decoded message. Bodies assembled by hand go to
 * SvrClient::DecodeBody, and the output of EncodeFrame is compared with bytes put together
 * independently. A frame is a 4-byte big-endian BodyLength, a 32-byte signature, a 4-byte name
 * length, the type name with its NUL, the protobuf payload and a 4-byte checksum of 0. DecodeBody
 * takes what follows BodyLength and returns a message, or null when the frame is dropped.
 */
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTest>

#include <google/protobuf/descriptor.h>

#include <cstdio>
#include <memory>
#include <string>

#include <unistd.h>

#include "Agreement.pb.h"
#include "decodeframeseeds.h"
#include "messagedispatcher.h"
#include "svrclient.h"
#include "tempworkdir.h"
#include "testlog.h"
#include "treepath.h"

namespace {
// Exactly 32 characters, the width of the signature field; the NUL after them is not part of a
// frame.
const char kSig[] = "0123456789abcdef0123456789ABCDEF";

QByteArray Hex(const std::string& bytes) { return QByteArray::fromStdString(bytes).toHex(' ').toUpper(); }
std::string Bytes(const char* hex) { return QByteArray::fromHex(hex).toStdString(); }
// Most significant byte first: Be(57) is 00 00 00 39.
std::string Be(quint32 v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// A frame body (everything after BodyLength) assembled by hand.
std::string Body(const std::string& signature, quint32 nameLength, const std::string& name,
                 const std::string& payload, quint32 checkSum = 0) {
    // nameLength is passed separately from name so that a row can make the two disagree.
    return signature + Be(nameLength) + name + payload + Be(checkSum);
}
// The explicit length 20 keeps the NUL after the 19 characters; a string built from the literal
// alone would stop before it.
std::string GoodName() { return std::string("VerifyResponseMsgV2", 20); }  // with its NUL
const std::string kVerifyPayload = Bytes("0801");                          // result = 1
}  // namespace

class TestNetCodec : public QObject {
    Q_OBJECT
private slots:
    // Request bodies on the wire: fields ascending, explicit presence, sign-extended int32.
    void schemaGoldenBytes() {
        // The setters run in reverse field order, yet the tags come out as 08, 10, 18 for fields
        // 1, 2 and 3. An int32 of -1 is sign-extended to 64 bits and takes ten varint bytes.
        AccessLessonRequest access;
        access.set_dbkey(-1);
        access.set_userid(5);
        access.set_classid(7);
        QCOMPARE(Hex(access.SerializeAsString()), QByteArray("08 07 10 05 18 FF FF FF FF FF FF FF FF FF 01"));

        HeartBeatRequest beat;
        // 300 is 2 * 128 + 44: the low seven bits with the continuation bit give AC, then comes
        // 02. The list is written unpacked, with tag 08 before each number.
        for (int id : {1, 2, 300}) beat.add_classid(id);
        beat.set_userid(5);
        beat.set_dbkey(-1);
        QCOMPARE(Hex(beat.SerializeAsString()),
                 QByteArray("08 01 08 02 08 AC 02 10 05 18 FF FF FF FF FF FF FF FF FF 01"));
        // The same list in packed form: tag 0A, length 4, then 01, 02 and AC 02. It has to parse
        // although the client writes the unpacked form.
        HeartBeatRequest packed;
        QVERIFY(
            packed.ParseFromString(Bytes("0A040102AC02") + Bytes("1005") + Bytes("18FFFFFFFFFFFFFFFFFF01")));
        QCOMPARE(packed.classid_size(), 3);
        QCOMPARE(packed.classid(2), 300);
        // An empty list leaves nothing in the bytes, not even a tag.
        HeartBeatRequest none;
        none.set_userid(5);
        none.set_dbkey(-1);
        QCOMPARE(Hex(none.SerializeAsString()), QByteArray("10 05 18 FF FF FF FF FF FF FF FF FF 01"));

        // A field set to 0 is still written, here as 20 00 for field 4. The partial call skips the
        // check for required fields, so one field can be looked at alone.
        LoginRequestMsgV2 login;
        login.set_login_type(0);
        QCOMPARE(Hex(login.SerializePartialAsString()), QByteArray("20 00"));
        StartLessonRequest start;
        start.set_status(0);
        QCOMPARE(Hex(start.SerializePartialAsString()), QByteArray("10 00"));

        PushStreamUrlRequest push;
        push.set_classid(9);
        QCOMPARE(Hex(push.SerializePartialAsString()), QByteArray("08 09"));

        EnterLessonV2Request enter;
        // Widened to 64 bits the value is FFFFFFFF80000000. Its low 28 bits give four bytes of 80,
        // the next seven bits, 1111000, give F8, and the sign bits fill the remaining five bytes.
        enter.set_chatroomid(static_cast<qint64>(std::int32_t(-2147483648LL)));
        QCOMPARE(Hex(enter.SerializePartialAsString()), QByteArray("30 80 80 80 80 F8 FF FF FF FF 01"));
    }

    // What parses and what does not, also deep inside records the client never reads.
    void schemaParsing() {
        // Builds a page with one class entry that can lack its icon or its briefing. Partial
        // serialization lets it produce the incomplete entry too.
        auto classEntry = [](bool icon, bool briefing) {
            UserDataResponseMsgV2 page;
            page.set_code_result(1);
            ClassInfomationMsg* c = page.add_class_info_list();
            c->set_classid(1);
            c->set_classname("n");
            c->set_coursename("c");
            if (briefing) c->set_briefing("b");
            if (icon) c->set_icon("i");
            c->set_power(1);
            c->set_freetype(0);
            c->set_chatroomid(3);
            return page.SerializePartialAsString();
        };
        UserDataResponseMsgV2 page;
        // icon is required, so one nested entry without it fails the whole page. A missing
        // briefing is accepted and reads as an empty string.
        QVERIFY(!page.ParseFromString(classEntry(false, true)));
        QVERIFY(page.ParseFromString(classEntry(true, false)));
        QCOMPARE(page.class_info_list(0).briefing(), std::string());

        VerifyResponseMsgV2 verify;
        QVERIFY(verify.ParseFromString(Bytes("0801") + Bytes("1803")));  // field 3 is not in the schema
        QCOMPARE(verify.result(), 1);

        EnterLessonV2Response enter;
        enter.set_classid(1);
        enter.set_userid(2);
        enter.set_result(1);
        enter.set_classfuncstatus(0);
        enter.set_classgagstatus(0);
        enter.set_classrowofwheat(0);
        enter.set_classstatus(1);
        enter.set_teacherid(3);
        EnterLessonV2Response back;
        QVERIFY(back.ParseFromString(enter.SerializeAsString()));
        // The getter returns 0 for an absent field as well as for a real 0; only
        // has_handle_status() tells them apart.
        QVERIFY(!back.has_handle_status());
        QCOMPARE(back.handle_status(), 0);

        PublicCourseClassResponse courses;
        courses.set_result(1);
        courses.set_errcode(0);
        PublicClassInfo* info = courses.add_pubcourseclass();
        info->set_id(1);
        info->set_categorypid(1);
        info->set_categoryid(1);
        info->set_title("t");
        info->set_period(1);
        info->set_intro("i");
        info->set_cover("c");
        info->set_feetype(0);
        info->set_createtime("x");
        info->set_modiftytime("y");
        info->set_validity(1);
        info->set_content("z");
        PublicCourseClassResponse parsed;
        QVERIFY(parsed.ParseFromString(courses.SerializeAsString()));  // no chapters, no classes
        info->add_chapterslist()->set_id(1);                           // a chapter without its text fields
        QVERIFY(!parsed.ParseFromString(courses.SerializePartialAsString()));
    }

    void allTypesByName() {
        const google::protobuf::FileDescriptor* file = VerifyResponseMsgV2::descriptor()->file();
        QCOMPARE(file->name(), std::string("Agreement.proto"));
        QCOMPARE(file->package(), std::string());
        // The count and the first and last names pin the schema: adding or removing a type means
        // updating this test.
        QCOMPARE(file->message_type_count(), 48);
        QCOMPARE(file->message_type(0)->name(), std::string("LoginRequestMsg"));
        QCOMPARE(file->message_type(47)->name(), std::string("VerifyResponseMsgV2"));
        for (int i = 0; i < file->message_type_count(); ++i) {
            // With no package, the full name is the bare type name, which is also what a frame
            // carries.
            const std::string name = file->message_type(i)->full_name();
            auto message = SvrClient::CreateMessage(name);
            QVERIFY2(message, name.c_str());
            QCOMPARE(message->GetTypeName(), name);
        }
        // The last name is a real type of the protobuf library, so being known to protobuf is not
        // enough. The third differs from a valid name only in the case of its first letter.
        for (const char* name :
             {"", "NoSuchMessage", "verifyResponseMsgV2", "google.protobuf.FileDescriptorProto"})
            QVERIFY2(!SvrClient::CreateMessage(name), name);
    }

    // One frame byte for byte.
    void workedFrame() {
        HeartBeatRequest beat;
        beat.add_classid(501);
        beat.set_userid(10002);
        beat.set_dbkey(-1);
        // EncodeFrame must replace what the buffer holds, not append to it.
        std::string frame = "garbage that must go";
        SvrClient::EncodeFrame(kSig, beat, frame);
        // 501 is 3 * 128 + 117, sent as F5 03; 10002 is 78 * 128 + 18, sent as 92 4E. The payload
        // is 17 bytes, so BodyLength is 57 + 17 = 74, where 57 is 32 + 4 + 17 + 4. BodyLength does
        // not count its own four bytes.
        const std::string payload = Bytes("08F50310924E18FFFFFFFFFFFFFFFFFF01");
        QCOMPARE(Hex(beat.SerializeAsString()), Hex(payload));
        const std::string expected =
            Be(57 + payload.size()) + kSig + Be(17) + std::string("HeartBeatRequest", 17) + payload + Be(0);
        QCOMPARE(Hex(frame), Hex(expected));

        // An empty message has an empty payload: the body is 40 + NameLength bytes.
        HeartBeatRequest empty;
        SvrClient::EncodeFrame(kSig, empty, frame);
        QCOMPARE(frame.size(), size_t(4 + 40 + 17));

        // The member encoder uses the stored signature.
        SvrClient client;
        client.SetSignature(kSig);
        std::string viaMember;
        client.EncodeFrame(beat, viaMember);
        QCOMPARE(Hex(viaMember), Hex(expected));
    }

    void decodeTable_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("decoded");  // type name, or empty when the frame is dropped
        // The body is copied with its length, so embedded NULs survive and the row outlives the
        // local strings.
        auto row = [](const char* tag, const std::string& body, const char* decoded) {
            QTest::newRow(tag) << QByteArray::fromStdString(body) << QString(decoded);
        };
        const std::string sig = kSig;
        row("good", Body(sig, 20, GoodName(), kVerifyPayload), "VerifyResponseMsgV2");
        row("length 45", std::string(45, '\0'), "");
        // 32 + 4 + 6 + 0 + 4 = 46 bytes. An empty expectation shows that the frame was dropped,
        // not which check dropped it.
        row("length 46, unknown name", Body(sig, 6, std::string("Zzzzz\0", 6), ""), "");
        row("checksum 1", Body(sig, 20, GoodName(), kVerifyPayload, 1), "");
        row("foreign signature", Body(std::string(32, 'x'), 20, GoodName(), kVerifyPayload), "");
        row("signature differs in last byte", Body(sig.substr(0, 31) + "!", 20, GoodName(), kVerifyPayload),
            "");
        row("name length 1", Body(sig, 1, std::string(1, '\0'), std::string(20, '\0')), "");
        // NameLength = L - 39: the name would run into the checksum.
        row("name length too long", Body(sig, 23, GoodName(), kVerifyPayload), "");
        // Added up in 32 bits, 40 + 0xFFFFFFFF wraps to 39 and would seem to fit the body, so the
        // bounds check must not overflow.
        row("name length huge", Body(sig, 0xFFFFFFFF, GoodName(), kVerifyPayload), "");
        // The name ends at its first NUL, but the payload starts after the full 24 bytes that the
        // length gives. Without a NUL the name is taken whole, as in the next row.
        row("bytes after the NUL", Body(sig, 24, GoodName() + "junk", kVerifyPayload), "VerifyResponseMsgV2");
        row("no NUL within the name", Body(sig, 19, "VerifyResponseMsgV2", kVerifyPayload),
            "VerifyResponseMsgV2");
        row("unknown name", Body(sig, 14, std::string("NoSuchMessage", 14), kVerifyPayload), "");
        row("empty name", Body(sig, 4, std::string(4, '\0'), kVerifyPayload), "");
        row("library type", Body(sig, 36, std::string("google.protobuf.FileDescriptorProto", 36), ""), "");
        // An empty payload is valid protobuf, but result is required. In the next row tag 08 has
        // no value after it.
        row("missing required field", Body(sig, 20, GoodName(), ""), "");
        row("truncated payload", Body(sig, 20, GoodName(), Bytes("08")), "");
        row("extra unknown field", Body(sig, 20, GoodName(), kVerifyPayload + Bytes("1803")),
            "VerifyResponseMsgV2");

        UserDataResponseMsgV2 page;
        page.set_code_result(1);
        ClassInfomationMsg* c = page.add_class_info_list();
        c->set_classid(1);
        c->set_classname("n");
        c->set_coursename("c");
        c->set_power(1);
        c->set_freetype(0);
        c->set_chatroomid(3);
        // The bytes are taken before icon is set, so this row lacks it while the later row, from
        // the same object, is complete. Moving set_icon up would spoil this case.
        row("missing nested required field",
            Body(sig, 22, std::string("UserDataResponseMsgV2", 22), page.SerializePartialAsString()), "");
        c->set_icon("i");
        row("nested complete",
            Body(sig, 22, std::string("UserDataResponseMsgV2", 22), page.SerializeAsString()),
            "UserDataResponseMsgV2");
    }
    void decodeTable() {
        QFETCH(QByteArray, body);
        QFETCH(QString, decoded);
        // A null result becomes an empty string, which is what the rows for dropped frames hold.
        auto message = SvrClient::DecodeBody(body.constData(), size_t(body.size()), kSig);
        QCOMPARE(message ? QString::fromStdString(message->GetTypeName()) : QString(), decoded);
    }

    // The library's own complaint about a peer's bytes (a name that is not UTF-8) goes to the client's log,
    // not to stderr; the frame still decodes, as proto2 strings are not checked.
    void protobufLogGoesToTheClientLog() {
#ifdef NDEBUG
        QSKIP("the library checks UTF-8 only in debug builds");
#endif
        TempWorkDir dir;
        QVERIFY(LogInit(0, 0, nullptr, nullptr));
        // The payload sets field 1 to 1 and field 4 to the two bytes FF FE, which are not valid
        // UTF-8.
        const std::string body = Body(kSig, 18, std::string("VerifyResponseMsg", 18), Bytes("08012202FFFE"));
        QTemporaryFile stderrCopy;
        QVERIFY(stderrCopy.open());
        // Text buffered earlier would otherwise be flushed into the temporary file.
        std::fflush(stderr);
        // Redirecting the descriptor itself catches writes to stderr made inside the library;
        // saved keeps the old target.
        const int saved = dup(STDERR_FILENO);
        dup2(stderrCopy.handle(), STDERR_FILENO);
        auto message = SvrClient::DecodeBody(body.data(), body.size(), kSig);
        std::fflush(stderr);
        // stderr is restored before the results are checked: a failing QVERIFY returns at once and
        // would leave the output of later tests going to the file.
        dup2(saved, STDERR_FILENO);
        close(saved);
        QVERIFY(message);
        QCOMPARE(stderrCopy.readAll(), QByteArray());
        QCOMPARE(LogLineCount("protobuf: String field 'VerifyResponseMsg.name' contains invalid UTF-8"), 1);
    }

    // The fuzzer's committed seeds and dictionary are what decodeframe_seeds makes from today's schema
    // (run it after a schema change), one frame per type, and every seed decodes as its own type.
    void fuzzSeedsMatchTheSchema() {
        // A seed pairs a file name, which is also the type name, with a frame body that has no
        // BodyLength in front.
        const std::vector<std::pair<std::string, std::string>> seeds = decodeframeseeds::Seeds();
        QCOMPARE(int(seeds.size()), VerifyResponseMsgV2::descriptor()->file()->message_type_count());
        const QDir corpus(KV_FUZZ_DIR + "/corpus");
        // Catches a leftover file for a type that is gone; the loop below finds missing or changed
        // ones.
        QCOMPARE(corpus.entryList(QDir::Files).size(), int(seeds.size()));
        for (const auto& seed : seeds) {
            QFile file(corpus.filePath(QString::fromStdString(seed.first)));
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
            QVERIFY2(file.readAll().toStdString() == seed.second, seed.first.c_str());
            auto message = SvrClient::DecodeBody(seed.second.data(), seed.second.size(), decodeframeseeds::kSignature);
            QVERIFY2(message && message->GetTypeName() == seed.first, seed.first.c_str());
        }
        QFile dictionary(KV_FUZZ_DIR + "/decodeframe.dict");
        QVERIFY(dictionary.open(QIODevice::ReadOnly));
        QCOMPARE(dictionary.readAll().toStdString(), decodeframeseeds::Dictionary());
    }

    void encodeDecodeRoundTrip() {
        OnWheatOrderAndStatusResponse queue;
        queue.set_result(1);
        queue.set_classid(501);
        OnWheatStudentInfo* s = queue.add_onwheatstudentinfolist();
        s->set_studentid(10002);
        s->set_nickname("小明");
        std::string frame;
        SvrClient::EncodeFrame(kSig, queue, frame);
        // DecodeBody expects the body alone, so the four bytes of BodyLength are skipped.
        auto back = SvrClient::DecodeBody(frame.data() + 4, frame.size() - 4, kSig);
        QVERIFY(back);
        QCOMPARE(back->SerializeAsString(), queue.SerializeAsString());
    }

    void signature() {
        SvrClient client;
        // The buffer has room for the 32 bytes but not for a terminator, so the comparisons state
        // the length. Before a signature is set, the bytes are zero.
        char out[32];
        client.GetSignature(out);
        QCOMPARE(QByteArray(out, 32), QByteArray(32, '\0'));

        client.SetSignature(kSig);
        client.SetSignature("0123456789012345678901234567890");  // 31 characters: ignored
        client.SetSignature(nullptr);
        client.GetSignature(out);
        QCOMPARE(QByteArray(out, 32), QByteArray(kSig));
        client.SetSignature("abcdefghijabcdefghijabcdefghij1234567890");  // 40: the first 32
        client.GetSignature(out);
        QCOMPARE(QByteArray(out, 32), QByteArray("abcdefghijabcdefghijabcdefghij12"));
        client.GetSignature(nullptr);

        // The opening brace is dropped and the next 32 characters are kept, which cuts the last
        // four digits and the closing brace.
        QCOMPARE(SvrClient::MakeSignature("{6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b}"),
                 std::string("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f"));
        // A space in place of a hyphen gives an empty result, as empty input does.
        QCOMPARE(SvrClient::MakeSignature("{6f1c2a3b-4d5e 4f60-8a7b-9c0d1e2f3a4b}"), std::string());
        QCOMPARE(SvrClient::MakeSignature(""), std::string());

        // 28 hex digits and four hyphens make the 32 characters a frame needs.
        const QRegularExpression form("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{8}$");
        const std::string first = SvrClient::NewSignature();
        const std::string second = SvrClient::NewSignature();
        QVERIFY2(form.match(QString::fromStdString(first)).hasMatch(), first.c_str());
        QVERIFY(first != second);

        const std::string masked = SvrClient::MaskSignature(first.c_str());
        // The eight characters after the first four must not appear in the masked form; the first
        // four stay readable.
        QVERIFY(masked.find(first.substr(4, 8)) == std::string::npos);
        QCOMPARE(masked.substr(0, 4), first.substr(0, 4));
    }

    void dispatcher() {
        MessageDispatcher dispatcher;
        int first = 0, second = 0, beats = 0;
        // Callbacks are registered by message type and receive the message as its own class,
        // though OnMessage is given different types through one call.
        dispatcher.RegisterCallback<VerifyResponseMsgV2>(
            [&](const VerifyResponseMsgV2& m) { first += m.result(); });
        dispatcher.RegisterCallback<HeartBeatResponse>([&](const HeartBeatResponse&) { ++beats; });

        VerifyResponseMsgV2 verify;
        verify.set_result(1);
        dispatcher.OnMessage(verify);
        QCOMPARE(first, 1);

        // Unregistered types reach nobody; so does a look-alike of another type.
        RegistNeteaseResponse other;
        dispatcher.OnMessage(other);
        VerifyResponseMsg old;
        dispatcher.OnMessage(old);
        QCOMPARE(first, 1);
        QCOMPARE(beats, 0);

        // A message made from its name reaches the callback of its generated class.
        auto byName = SvrClient::CreateMessage("HeartBeatResponse");
        dispatcher.OnMessage(*byName);
        QCOMPARE(beats, 1);

        // A second registration for a type replaces the first: second rises to 1 while first stays
        // at 1.
        dispatcher.RegisterCallback<VerifyResponseMsgV2>([&](const VerifyResponseMsgV2&) { ++second; });
        dispatcher.OnMessage(verify);
        QCOMPARE(first, 1);
        QCOMPARE(second, 1);
    }
};

QTEST_GUILESS_MAIN(TestNetCodec)
#include "test_netcodec.moc"
