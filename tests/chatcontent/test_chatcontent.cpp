/*
 * Exercises chat message content end to end: user records, emoticon codes, the HTML made from a
 * message body, the folders and names of received pictures, and their download. Text tests call
 * the conversion functions directly, many of them working on their argument in place. Download
 * tests run real HTTP requests against a local picture server: requestChatImage files a task under
 * the URL text, and the manager's finished signal leads to finishChatImageDownload, which consumes
 * the task and yields the path to show. The server, the temporary data folder, the service
 * settings and the files written beside the program are shared between tests, so what one leaves
 * behind is there for the next. The program first moves itself into a copy, because pictures are
 * stored in the folder it runs from.
 */
#include <QBuffer>
#include <QCryptographicHash>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "peeraddress.h"
#include "pictureserver.h"
#include "pictureservice.h"
#include "serviceconfig.h"
#include "filemode.h"
#include "programcopy.h"
#include <cstdio>

#include <sys/stat.h>

#include "boundedpicture.h"
#include "chatbody.h"
#include "chatimagedownload.h"
#include "facecode.h"
#include "imagedownloadtask.h"
#include "picturefolder.h"
#include "userinfo.h"

namespace {

// The expected HTML for one emoticon, so Tag("[OK]") gives an img element whose source is
// ":/Face/[OK]". The brackets belong to the resource name.
QString Tag(const QString& code) { return QString("<img src=\":/Face/%1\"/>").arg(code); }

// 32 hex digits with both letter cases, so a check that takes lower case only would refuse it.
// Stored names are expected to keep the case as given.
const std::string kMd5 = "0123456789abcdef0123456789ABCDEF";

// One red pixel.
const QByteArray kGif = QByteArray::fromHex(
    "474946383961010001008000"
    "00ff000000000021f9040000"
    "0000002c0000000001000100"
    "0002024401003b");

// A window's side of the download protocol: its map, its manager and what its reply handler saw.
struct ChatView : QObject {
    // Names the folder that this view's pictures are stored in.
    QString account;
    QNetworkAccessManager manager;
    // Keyed by the URL text exactly as it was passed to requestChatImage, not by the form that the
    // reply reports.
    QMap<QString, ImageDownloadTask> pending;
    QStringList shown;  // saved paths, in finishing order
    // Grows together with shown: entry i is the task that produced path i.
    QList<ImageDownloadTask> tasks;
    // Counts failed and ignored replies too, so a test can wait on it before it checks that
    // nothing was shown.
    int finished = 0;

    explicit ChatView(const QString& own) : account(own) {
        // Runs from the event loop, so a request shows no result until the test waits, as
        // QTRY_COMPARE does.
        connect(&manager, &QNetworkAccessManager::finished, this, [this](QNetworkReply* reply) {
            ++finished;
            ImageDownloadTask task;
            const QString path = finishChatImageDownload(reply, pending, account, &task);
            // An empty path means there is nothing to show: the download failed, or no entry was
            // pending for the reply. The task is worth keeping only in the other case.
            if (!path.isEmpty()) {
                shown << path;
                tasks << task;
            }
        });
    }
};

// The defaults for sender and timetag are compared again after a download, to show that the task
// comes back with its picture. The timetag is in milliseconds.
ImageDownloadTask Task(const std::string& md5, const std::string& ext, const std::string& sender = "老师",
                       int64_t timetag = 1700000000123) {
    ImageDownloadTask task;
    task.md5 = md5;
    task.ext = ext;
    task.sender = sender;
    task.timetag = timetag;
    return task;
}

// A function rather than a constant, because the path can be asked for only once main() has
// created the application object.
QString AppDir() { return QCoreApplication::applicationDirPath(); }

}  // namespace

// Qt Test runs the private slots in the order they are declared, and a slot named x_data supplies
// the rows for slot x. Files stay on disk between slots and rows, so a check that a file is
// absent, or that a new one was written, needs its own account, its own digest or a removal first.
class TestChatContent : public QObject {
    Q_OBJECT
    PictureServer m_server;
    // Stands in for the user's own data folder through XDG_DATA_HOME, and is deleted with its
    // content when the test object goes.
    QTemporaryDir m_data;  // the user's data folder

private slots:
    // Runs once before the other slots and their data functions, which is why those can already
    // ask the server for URLs.
    void initTestCase() {
        // Files land beside the program; main() made sure that is a throw-away copy.
        QVERIFY(qEnvironmentVariableIsSet("KV_CHATCONTENT_COPY"));
        // Has to be set before any code looks up the data location. picturesAreTheUsers expects
        // its fallback folder under this path.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
        // Under this mask a plainly created file would get mode 0644 and a folder 0755. The 0600
        // and 0700 expected in picturesAreTheUsers therefore show that the modes are narrowed on
        // purpose.
        umask(022);
        // Keeps a proxy configured on the machine from getting between the tests and the loopback
        // server.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        ServePictures(m_server);
        // The served pictures differ in size, so the size read back from a stored file tells which
        // one was fetched.
        m_server.setBody("/p/red.png", PictureServer::png(Qt::red, QSize(40, 30)));
        m_server.setBody("/p/anim.gif", kGif);
        // The path has no suffix, so the picture type must come from the content. The task's ext
        // alone decides whether it is stored as JPEG or BMP.
        m_server.setBody("/p/photo", PictureServer::png(Qt::blue, QSize(16, 16)));
        m_server.setBody("/p/junk.png", "this is no picture");
        // Served normally until sameUrlTwice holds it back.
        m_server.setBody("/p/slow.png", PictureServer::png(Qt::green, QSize(10, 10)));
        // Registered in the encoded form that arrives in a request; rewrittenUrlStillFound asks
        // for it with a plain blank.
        m_server.setBody("/p/two%20words.png", PictureServer::png(Qt::yellow, QSize(12, 12)));
        // One side exactly at the limit must pass, and the two pictures after it are one pixel
        // over in width or height. The other side is 1, so the body stays small and only the
        // dimension can be the cause of a refusal.
        m_server.setBody("/p/widest.png", PictureServer::png(Qt::red, QSize(kMaxPictureSide, 1)));
        m_server.setBody("/p/too-wide.png", PictureServer::png(Qt::red, QSize(kMaxPictureSide + 1, 1)));
        m_server.setBody("/p/too-tall.png", PictureServer::png(Qt::red, QSize(1, kMaxPictureSide + 1)));
        // A good picture with padding behind it decodes fine: only the body bound refuses it.
        const QByteArray padded =
            PictureServer::png(Qt::red, QSize(4, 4)) + QByteArray(int(kMaxPictureBodyBytes), '\0');
        // The body is longer than kMaxPictureBodyBytes by the length of the small PNG itself.
        m_server.setBody("/p/padded.png", padded);
        m_server.setBody("/p/padded-unsized.png", padded);
        // Without an announced length the excess can be noticed only by counting the bytes as they
        // arrive, which is a separate path from checking the length up front.
        m_server.sendUnsized("/p/padded-unsized.png");
        // Padded to exactly kMaxPictureBodyBytes, so together with the padded bodies it pins the
        // bound as inclusive.
        m_server.setBody(
            "/p/exact.png",
            PictureServer::png(Qt::red, QSize(4, 4)).leftJustified(int(kMaxPictureBodyBytes), '\0'));
    }

    void userInfoDefaultsAndCopy() {
        const UserInfo blank;
        QCOMPARE(blank.relation, 2);  // not known as a friend
        QCOMPARE(blank.gender, 0);    // not given
        QVERIFY(blank.icon.isEmpty() && blank.nick.isEmpty() && blank.signature.isEmpty() &&
                blank.accid.isEmpty() && blank.alias.isEmpty() && blank.email.isEmpty() &&
                blank.spare.isEmpty());

        // Numbers set below differ from the defaults, relation 1 against 2 and gender 2 against 0,
        // so a copy that skips a field cannot pass by luck.
        UserInfo u;
        u.icon = "http://h/a.png";
        u.nick = "小明";
        u.signature = "来自：陌生人";
        u.accid = "10086";
        u.email = "a@b.c";
        u.spare = "s";
        u.relation = 1;
        u.gender = 2;
        // With no alias the nick is displayed; once an alias is set it takes precedence, although
        // the nick is still there.
        QCOMPARE(u.displayName(), QString("小明"));
        u.alias = "同桌";
        QCOMPARE(u.displayName(), QString("同桌"));

        // Copy construction and assignment are separate operations, so both results are compared
        // field by field. A field added to UserInfo needs a line in the loop as well.
        UserInfo copy(u);
        UserInfo assigned;
        assigned = u;
        for (const UserInfo& c : {copy, assigned}) {
            QCOMPARE(c.icon, u.icon);
            QCOMPARE(c.nick, u.nick);
            QCOMPARE(c.signature, u.signature);
            QCOMPARE(c.accid, u.accid);
            QCOMPARE(c.alias, u.alias);
            QCOMPARE(c.email, u.email);
            QCOMPARE(c.spare, u.spare);
            QCOMPARE(c.relation, 1);
            QCOMPARE(c.gender, 2);
        }
    }

    void faceCodeFromName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("code");
        QTest::newRow("resource path") << ":/Face/[大笑]"
                                       << "[大笑]";
        QTest::newRow("ascii code") << ":/Face/[OK]"
                                    << "[OK]";
        QTest::newRow("no brackets") << "smile.png"
                                     << "";
        QTest::newRow("no close") << ":/Face/[大笑"
                                  << "";
        // A closing bracket before the opening one is passed over, and the code ends at the first
        // one after it: "a]b[c]d]" gives "[c]", not "[c]d]".
        QTest::newRow("close before open") << "a]b[c]d]"
                                           << "[c]";
        // With no opening bracket the result starts at the beginning of the name, so "ab]c" gives
        // "ab]". Without a closing bracket the result is empty.
        QTest::newRow("close only") << "ab]c"
                                    << "ab]";
        QTest::newRow("empty") << ""
                               << "";
    }
    // The function rewrites its argument, so name holds the code after the call.
    void faceCodeFromName() {
        QFETCH(QString, name);
        QFETCH(QString, code);
        faceCodeFromImageName(name);
        QCOMPARE(name, code);
    }

    void replaceCodes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("html");
        QTest::newRow("one code") << "[大笑]" << Tag("[大笑]");
        QTest::newRow("codes in text") << "hi [大笑] and [OK]!"
                                       << "hi " + Tag("[大笑]") + " and " + Tag("[OK]") + "!";
        QTest::newRow("same code twice") << "[酷][酷]" << Tag("[酷]") + Tag("[酷]");
        // Brackets alone do not make a code: a word that is not in the emoticon table stays as
        // typed.
        QTest::newRow("unknown word") << "see [page 3] now"
                                      << "see [page 3] now";
        // A second opening bracket starts the search afresh. The "[a" before it stays text and the
        // inner "[大笑]" is still found.
        QTest::newRow("nested open") << "[a[大笑]b"
                                     << "[a" + Tag("[大笑]") + "b";
        // Only the inner pair belongs to the code, so the outer brackets remain around the
        // picture.
        QTest::newRow("double open") << "[[自行车]]"
                                     << "[" + Tag("[自行车]") + "]";
        QTest::newRow("close only before last open") << "x]y[大笑"
                                                     << "x]y[大笑";
        QTest::newRow("no close") << "[大笑"
                                  << "[大笑";
        QTest::newRow("empty brackets") << "[]"
                                        << "[]";
        QTest::newRow("plain") << "no codes here"
                               << "no codes here";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("path in code") << "[../Face/[大笑]"
                                      << "[../Face/" + Tag("[大笑]");
        // "[OK]" is in the table and "[ok]" is not, as codes are matched with their case.
        QTest::newRow("case differs") << "[ok]"
                                      << "[ok]";
        // Line breaks pass through unchanged here; turning them into "<br/>" is left to
        // chatBodyHtml.
        QTest::newRow("line break kept") << "a\n[大笑]"
                                         << "a\n" + Tag("[大笑]");
    }
    void replaceCodes() {
        QFETCH(QString, text);
        QFETCH(QString, html);
        replaceFaceCodes(text);
        QCOMPARE(text, html);
    }

    // makeImageTag also works in place, turning a path into the same element that replaceFaceCodes
    // writes for a code.
    void imageTag() {
        QString path = ":/Face/[大笑]";
        makeImageTag(path);
        QCOMPARE(path, QString("<img src=\":/Face/[大笑]\"/>"));
        QString file = "/tmp/a %1.png";  // a "%1" in the path stays as it is
        makeImageTag(file);
        QCOMPARE(file, QString("<img src=\"/tmp/a %1.png\"/>"));
    }

    // Text is data: markup and "&" are escaped before codes become pictures and lines become "<br/>".
    void chatBody_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("html");
        QTest::newRow("plain") << "hello"
                               << "hello";
        QTest::newRow("markup") << "<b>x</b><img src=\"/etc/a.png\"/>"
                                << "&lt;b&gt;x&lt;/b&gt;&lt;img src=&quot;/etc/a.png&quot;/&gt;";
        // The ampersand of a typed entity is escaped as well, so "&lt;" becomes "&amp;lt;" and is
        // displayed as the sender typed it, not as "<".
        QTest::newRow("ampersand and entity") << "a & b &lt;"
                                              << "a &amp; b &amp;lt;";
        QTest::newRow("code") << "hi [大笑]!"
                              << "hi " + Tag("[大笑]") + "!";
        QTest::newRow("code beside markup") << "<i>[OK]</i>"
                                            << "&lt;i&gt;" + Tag("[OK]") + "&lt;/i&gt;";
        QTest::newRow("markup inside brackets") << "[<b>]"
                                                << "[&lt;b&gt;]";
        // A typed tag loses its effect through escaping, but the code inside its path is still
        // found and becomes a picture amid the escaped text.
        QTest::newRow("typed tag is no code") << "<img src=\":/Face/[大笑]\"/>"
                                              << "&lt;img src=&quot;:/Face/" + Tag("[大笑]") + "&quot;/&gt;";
        QTest::newRow("newlines") << "a\n\nb\n"
                                  << "a<br/><br/>b<br/>";
        // Escaping has to come before line breaks are turned into "<br/>". The other way round the
        // inserted breaks would be escaped too, and a typed "<br/>" could not be told from a real
        // one.
        QTest::newRow("typed br stays text") << "<br/>"
                                             << "&lt;br/&gt;";
        QTest::newRow("empty") << ""
                               << "";
    }
    void chatBody() {
        QFETCH(QString, text);
        QFETCH(QString, html);
        // The text form and a ChatContent without pictures must agree, so the same rows check both
        // overloads.
        QCOMPARE(chatBodyHtml(text), html);
        ChatContent content;
        content.text = text;
        QCOMPARE(chatBodyHtml(content), html);
    }

    // Pictures replace the character at their position; the text around them is escaped, and a path
    // that looks like a code stays a path.
    void chatBodyWithPictures() {
        // U+FFFC, the character that holds a picture's place in the text.
        const QChar mark(QChar::ObjectReplacementCharacter);
        ChatContent content;
        // Positions count characters of the raw text, before escaping lengthens it: "<a>" takes 0
        // to 2, the first mark is at 3, "[酷]" takes 4 to 6, the line break is at 7 and the second
        // mark at 8.
        content.text = QString("<a>") + mark + "[酷]\n" + mark;
        // The path contains a known code as well as "&" and a quote. The quote must be escaped or
        // it would end the src attribute, and the code must not be replaced inside the attribute.
        content.images.insert(3, "/tmp/[大笑]&\"x.png");
        content.images.insert(8, "/tmp/b.png");
        // The text has 9 characters, so position 42 lies outside it and this picture is left out
        // of the result.
        content.images.insert(42, "/tmp/outside.png");
        QCOMPARE(chatBodyHtml(content), "&lt;a&gt;<img src=\"/tmp/[大笑]&amp;&quot;x.png\"/>" + Tag("[酷]") +
                                            "<br/><img src=\"/tmp/b.png\"/>");
    }

    // Every emoticon of the table is compiled in at ":/Face/<code>", 24 x 24, each drawing its own,
    // and its code goes both ways.
    void allEmoticons() {
        // The count catches a resource file that has no table entry; the loop catches an entry
        // that has no file.
        QCOMPARE(QDir(":/Face").entryList(QDir::Files).size(), int(kFaceCount));
        QSet<QByteArray> drawings;
        for (std::size_t i = 0; i < kFaceCount; ++i) {
            const char* name = kFaceNames[i];
            // The table holds bare names, while the resource names and the codes in text carry the
            // brackets.
            const QString code = "[" + QString::fromUtf8(name) + "]";
            const QString path = ":/Face/" + code;
            QImageReader reader(path);
            QCOMPARE(reader.format(), QByteArray("png"));
            const QImage image = reader.read();
            QVERIFY2(!image.isNull(), qPrintable(path));
            QCOMPARE(image.size(), QSize(24, 24));
            // Converted to one pixel format first, so that the hash compares what is drawn and not
            // how each PNG happens to store it. At 24 pixels of 4 bytes a line has 96 bytes and no
            // padding.
            const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
            drawings.insert(QCryptographicHash::hash(
                QByteArray(reinterpret_cast<const char*>(pixels.constBits()), int(pixels.sizeInBytes())),
                QCryptographicHash::Sha1));

            // Closes the circle: the path gives back the code, and replacing that code gives the
            // same element as tagging the path.
            QString fromName = path;
            faceCodeFromImageName(fromName);
            QCOMPARE(fromName, code);
            QString html = code;
            replaceFaceCodes(html);
            QString tag = path;
            makeImageTag(tag);
            QCOMPARE(html, tag);
        }
        // The set keeps equal drawings once, so two emoticons with the same pixels would lower the
        // count. The number is written out and has to change along with the table.
        QCOMPARE(drawings.size(), 124);
    }

    void typeFolder_data() {
        QTest::addColumn<QByteArray>("suffix");
        QTest::addColumn<QString>("folder");
        // Four picture types, each accepted with or without its leading dot.
        for (const char* s : {".jpg", ".png", ".bmp", ".gif", "jpg", "png", "bmp", "gif"})
            QTest::newRow(s) << QByteArray(s) << "image";
        // The match is exact: lower case, at most one dot, no blanks, and "jpeg" does not count as
        // "jpg". An unmatched suffix gives an empty folder name.
        for (const char* s :
             {".PNG", "Jpg", "jpeg", ".jpeg", "", ".", "..png", "png ", "/png", ".txt", "exe"})
            QTest::newRow(qPrintable(QString("not: '%1'").arg(s))) << QByteArray(s) << "";
        // The explicit length keeps the NUL and the "x" behind it. A comparison that stopped at
        // the NUL would see "png" and accept the suffix.
        QTest::newRow("embedded nul") << QByteArray("png\0x", 5) << "";
    }
    void typeFolder() {
        QFETCH(QByteArray, suffix);
        QFETCH(QString, folder);
        QCOMPARE(fileTypeFolder(suffix.toStdString()), folder);
    }

    void saveDirs() {
        // fileSaveDir creates the folder as well as naming it, so the call itself has an effect on
        // disk.
        const QString pictures = fileSaveDir("20001", ".png");
        QCOMPARE(pictures, AppDir() + "/20001/image");
        QVERIFY(QFileInfo(pictures).isDir());
        QCOMPARE(fileSaveDir("20001", "gif"), pictures);  // an existing folder is fine

        // Other file types go directly into the account folder. The empty type name leaves the
        // path with a trailing slash, unlike the picture folder, and no image folder is made.
        const QString other = fileSaveDir("20002", ".doc");
        QCOMPARE(other, AppDir() + "/20002/");
        QVERIFY(QFileInfo(other).isDir());
        QVERIFY(!QFileInfo::exists(AppDir() + "/20002/image"));
    }

    // Both values come from the sender: only a digest and a picture suffix may make the path.
    void receivedPath_data() {
        QTest::addColumn<QByteArray>("md5");
        QTest::addColumn<QByteArray>("ext");
        QTest::addColumn<QString>("name");  // empty: refused
        const QByteArray md5 = QByteArray::fromStdString(kMd5);
        QTest::newRow("jpg with dot") << md5 << QByteArray(".jpg") << QString(md5) + ".jpg";
        QTest::newRow("jpg without dot") << md5 << QByteArray("jpg") << QString(md5) + ".jpg";
        QTest::newRow("png") << md5 << QByteArray(".png") << QString(md5) + ".png";
        QTest::newRow("bmp") << md5 << QByteArray("bmp") << QString(md5) + ".bmp";
        // GIFs are filed under a .png name, because the picture is converted when it is stored.
        QTest::newRow("gif stored as png") << md5 << QByteArray(".gif") << QString(md5) + ".png";
        QTest::newRow("gif without dot") << md5 << QByteArray("gif") << QString(md5) + ".png";

        // This text is exactly 32 characters long, 12 for the climbing part, 4 for "tmp/" and 16
        // for the name, so the length check passes and only the check for hex digits refuses it.
        QTest::newRow("md5 climbs out")
            << QByteArray("../../../../tmp/evil0123456789ab") << QByteArray(".png") << "";
        QTest::newRow("md5 absolute") << QByteArray("/etc/passwd") << QByteArray(".png") << "";
        // One digit short and one too many, to pin the length from both sides.
        QTest::newRow("md5 31 digits") << md5.left(31) << QByteArray(".png") << "";
        QTest::newRow("md5 33 digits") << md5 + "0" << QByteArray(".png") << "";
        QTest::newRow("md5 not hex") << QByteArray("0123456789abcdef0123456789abcdeg") << QByteArray(".png")
                                     << "";
        // Aimed at a pattern whose end anchor also matches before a final line break, which would
        // let the extra character through.
        QTest::newRow("md5 trailing line") << md5 + "\n" << QByteArray(".png") << "";
        // 16 digits, the NUL and 15 digits make 32 bytes, so again the length alone does not give
        // it away.
        QTest::newRow("md5 with nul")
            << md5.left(16) + QByteArray(1, '\0') + md5.left(15) << QByteArray(".png") << "";
        QTest::newRow("md5 empty") << QByteArray() << QByteArray(".png") << "";
        QTest::newRow("ext climbs out") << md5 << QByteArray(".png/../../x") << "";
        QTest::newRow("ext slash") << md5 << QByteArray("/png") << "";
        QTest::newRow("ext two dots") << md5 << QByteArray("..png") << "";
        QTest::newRow("ext program") << md5 << QByteArray(".sh") << "";
        QTest::newRow("ext upper case") << md5 << QByteArray(".PNG") << "";
        QTest::newRow("ext jpeg") << md5 << QByteArray("jpeg") << "";
        QTest::newRow("ext empty") << md5 << QByteArray() << "";
        QTest::newRow("ext dot only") << md5 << QByteArray(".") << "";
    }
    void receivedPath() {
        QFETCH(QByteArray, md5);
        QFETCH(QByteArray, ext);
        QFETCH(QString, name);
        // Listed before the call, so that a folder created for a refused picture shows up as a
        // difference.
        const QStringList before = QDir(AppDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const QString path = receivedImagePath("30001", md5.toStdString(), ext.toStdString());
        // The bare name and the full path must agree on what is accepted: both are empty for a
        // refused pair, and otherwise the path ends in this name.
        QCOMPARE(receivedImageName(md5.toStdString(), ext.toStdString()), name);
        if (name.isEmpty()) {
            QCOMPARE(path, QString());
            // Nothing made on the way, and no folder counts as the picture.
            QCOMPARE(QDir(AppDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
            QVERIFY(!storedPictureExists(path));
        } else {
            QCOMPARE(path, AppDir() + "/30001/image/" + name);
            QVERIFY(QFileInfo(AppDir() + "/30001/image").isDir());
        }
    }

    // Only a regular file counts as a stored picture. The picture folder, the account folder, a
    // folder with a picture's name and an empty path must all give false.
    void storedPicture() {
        const QString folder = fileSaveDir("30002", "png");
        const QString file = folder + "/" + QString::fromStdString(kMd5) + ".png";
        QVERIFY(!storedPictureExists(file));
        QVERIFY(QImage(2, 2, QImage::Format_RGB32).save(file));
        QVERIFY(storedPictureExists(file));
        QVERIFY(!storedPictureExists(folder));                    // the picture folder itself
        QVERIFY(!storedPictureExists(fileSaveDir("30002", "")));  // the account folder
        QVERIFY(
            QDir().mkpath(folder + "/" + QString::fromStdString(kMd5) + ".jpg"));  // a folder by that name
        QVERIFY(!storedPictureExists(folder + "/" + QString::fromStdString(kMd5) + ".jpg"));
        QVERIFY(!storedPictureExists(QString()));
    }

    // The milliseconds are cut off, not rounded: 1700000000999 must give the text for second
    // 1700000000, where rounding would give the next one. Both sides format in local time, so the
    // time zone does not matter.
    void timeText() {
        const ImageDownloadTask task = Task(kMd5, ".png", "x", 1700000000999);
        QCOMPARE(task.timeText(), QDateTime::fromSecsSinceEpoch(1700000000).toString("yyyy-MM-dd hh:mm:ss"));
    }

    // A fetched picture is decoded and stored under its received-image path; the format follows the
    // stored name, so a GIF becomes a PNG.
    void downloadStores_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("ext");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QSize>("size");
        QTest::newRow("png") << "/p/red.png" << QByteArray(".png") << ".png" << QByteArray("png")
                             << QSize(40, 30);
        QTest::newRow("gif as png") << "/p/anim.gif" << QByteArray("gif") << ".png" << QByteArray("png")
                                    << QSize(1, 1);
        QTest::newRow("jpg, dot added")
            << "/p/photo" << QByteArray("jpg") << ".jpg" << QByteArray("jpeg") << QSize(16, 16);
        QTest::newRow("bmp") << "/p/photo" << QByteArray(".bmp") << ".bmp" << QByteArray("bmp")
                             << QSize(16, 16);
        QTest::newRow("widest allowed") << "/p/widest.png" << QByteArray("png") << ".png" << QByteArray("png")
                                        << QSize(kMaxPictureSide, 1);
        QTest::newRow("body of exactly 16 MiB")
            << "/p/exact.png" << QByteArray("png") << ".png" << QByteArray("png") << QSize(4, 4);
    }
    void downloadStores() {
        QFETCH(QString, path);
        QFETCH(QByteArray, ext);
        QFETCH(QString, suffix);
        QFETCH(QByteArray, format);
        QFETCH(QSize, size);
        ChatView view("40001");
        // Derived from the suffix and the path, so that each row writes its own file and cannot
        // pass on one left by an earlier row. It is not the digest of the body, and the picture is
        // stored all the same.
        const std::string md5 =
            QCryptographicHash::hash(ext + path.toUtf8(), QCryptographicHash::Md5).toHex().toStdString();
        QVERIFY(
            requestChatImage(&view.manager, view.pending, m_server.url(path), Task(md5, ext.toStdString())));
        // The entry is there as soon as the request returns; the reply cannot consume it until the
        // event loop runs in the next line.
        QCOMPARE(view.pending.size(), 1);
        QTRY_COMPARE(view.finished, 1);

        const QString stored = AppDir() + "/40001/image/" + QString::fromStdString(md5) + suffix;
        QCOMPARE(view.shown, QStringList{stored});
        QCOMPARE(view.tasks.value(0).sender, std::string("老师"));
        QCOMPARE(view.tasks.value(0).timetag, int64_t(1700000000123));
        QVERIFY(view.pending.isEmpty());
        QVERIFY(storedPictureExists(stored));
        // Looks into the file itself, so a GIF merely saved under a .png name would be reported as
        // a GIF.
        QImageReader reader(stored);
        QCOMPARE(reader.format(), format);
        QCOMPARE(reader.size(), size);
    }

    // Nothing is shown, no file written and no entry left behind.
    void downloadFails_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("not found") << "/p/missing.png";
        QTest::newRow("body is no picture") << "/p/junk.png";
        QTest::newRow("too wide") << "/p/too-wide.png";
        QTest::newRow("too tall") << "/p/too-tall.png";
        QTest::newRow("body over 16 MiB, length announced") << "/p/padded.png";
        QTest::newRow("body over 16 MiB, no length") << "/p/padded-unsized.png";
    }
    void downloadFails() {
        QFETCH(QString, path);
        const QString stored = AppDir() + "/40002/image/" + QString::fromStdString(kMd5) + ".png";
        // The rows share one account and one digest, so a leftover file would spoil the check at
        // the end that nothing was written.
        QFile::remove(stored);
        ChatView view("40002");
        // The request itself is accepted, since address, digest and suffix are in order. The
        // failure appears only when the reply is handled.
        QVERIFY(requestChatImage(&view.manager, view.pending, m_server.url(path), Task(kMd5, ".png")));
        QTRY_COMPARE(view.finished, 1);
        QVERIFY(view.shown.isEmpty());
        QVERIFY(view.pending.isEmpty());
        QVERIFY(!QFileInfo::exists(stored));
    }

    // A picture that cannot be stored keeps its message: it shows with the placeholder instead.
    void unstorablePictureKeepsItsMessage() {
        const QString stored = AppDir() + "/40003/image/" + QString::fromStdString(kMd5) + ".png";
        QVERIFY(QDir().mkpath(stored));  // a folder where the file belongs: no write succeeds, root's neither
        ChatView view("40003");
        QVERIFY(
            requestChatImage(&view.manager, view.pending, m_server.url("/p/red.png"), Task(kMd5, ".png")));
        QTRY_COMPARE(view.finished, 1);
        // The download counts as finished with the placeholder's path in place of a stored one, so
        // the sender and time still reach the window and the entry is consumed.
        QCOMPARE(view.shown, QStringList{kUnstoredPicture});
        QCOMPARE(view.tasks.value(0).sender, std::string("老师"));
        QVERIFY(view.pending.isEmpty());
        // The placeholder must itself load as a picture, or the message would appear with nothing
        // in it.
        QVERIFY(!QImage(kUnstoredPicture).isNull());
    }

    // Where the program's folder cannot hold the account's folder, pictures go to the user's data folder;
    // either way they are the user's alone under a common umask.
    void picturesAreTheUsers_data() {
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("beside");
        QTest::newRow("beside the program") << "40004" << true;
        QTest::newRow("a file where the account's folder goes") << "40005" << false;
    }
    void picturesAreTheUsers() {
        QFETCH(QString, account);
        QFETCH(bool, beside);
        // A plain file with the account's name makes it impossible to create a folder there,
        // whatever rights the user has. This forces the fallback to the data folder.
        if (!beside) {
            QFile blocker(AppDir() + "/" + account);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        const QString folder = (beside ? AppDir() : m_data.path() + "/kelvora") + "/" + account + "/image";
        QCOMPARE(fileSaveDir(account, "png"), folder);
        ChatView view(account);
        QVERIFY(requestChatImage(&view.manager, view.pending, m_server.url("/p/red.png"), Task(kMd5, "png")));
        QTRY_COMPARE(view.finished, 1);
        const QString stored = folder + "/" + QString::fromStdString(kMd5) + ".png";
        QCOMPARE(view.shown, QStringList{stored});
        QCOMPARE(ModeOf(stored), mode_t(0600));
        QCOMPARE(ModeOf(folder), mode_t(0700));
        // The account folder above the picture folder is created on the way and has to be closed
        // to others as well.
        QCOMPARE(ModeOf(QFileInfo(folder).path()), mode_t(0700));
    }

    // An oversized body is cut off as soon as its length or its received bytes pass the bound (on
    // loopback it may all be there by then), and its reply is refused whatever its error.
    void oversizedBodyAborted_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("oversized");
        QTest::newRow("length announced") << "/p/padded.png" << true;
        QTest::newRow("no length") << "/p/padded-unsized.png" << true;
        QTest::newRow("exactly 16 MiB") << "/p/exact.png" << false;
    }
    // Works on a bare manager without a ChatView, to check the bound itself: the abort, the
    // oversized verdict and the refusal to decode.
    void oversizedBodyAborted() {
        QFETCH(QString, path);
        QFETCH(bool, oversized);
        QNetworkAccessManager manager;
        QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(m_server.url(path))));
        // Attached before the event loop runs, so that the length and the first bytes of the body
        // cannot arrive unwatched.
        boundPictureDownload(reply);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(pictureBodyOversized(reply), oversized);
        // The body that is exactly at the bound must still decode, so the result is null just in
        // the oversized rows.
        QCOMPARE(readBoundedPicture(reply, "test").isNull(), oversized);
        // No finished handler takes over the reply here, so the test has to free it.
        delete reply;
    }

    // The later task replaces the pending one; the first reply consumes it, so the picture shows once.
    void sameUrlTwice() {
        // Checks only how often a picture is shown and for whom, not its path: in a full run the
        // folder left by unstorablePictureKeepsItsMessage sits where this account's file would go.
        ChatView view("40003");
        const QString url = m_server.url("/p/slow.png");
        // Held so that the first reply cannot finish before the second request has been made.
        m_server.hold("/p/slow.png");
        QVERIFY(requestChatImage(&view.manager, view.pending, url, Task(kMd5, ".png", "first", 1000)));
        QVERIFY(requestChatImage(&view.manager, view.pending, url, Task(kMd5, ".png", "second", 2000)));
        QCOMPARE(view.pending.size(), 1);
        QCOMPARE(view.pending.value(url).sender, std::string("second"));
        // Both requests reach the server: a pending entry is replaced, but it does not hold back
        // the second fetch.
        QTRY_COMPARE(m_server.waiting("/p/slow.png"), 2);
        m_server.release("/p/slow.png");
        // Two replies arrive for a single entry. The first takes the task of "second"; the other
        // finds nothing pending and is ignored.
        QTRY_COMPARE(view.finished, 2);
        QCOMPARE(view.shown.size(), 1);
        QCOMPARE(view.tasks.value(0).sender, std::string("second"));
        QVERIFY(view.pending.isEmpty());
    }

    // The tolerant parse rewrites the URL text; the entry filed under the text as given is still found.
    void rewrittenUrlStillFound_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("blank in path") << m_server.url("/p/two words.png");
        // Cuts the four letters "http" off the URL and puts them back in upper case; parsing turns
        // the scheme into lower case again.
        QTest::newRow("upper-case scheme") << "HTTP" + m_server.url("/p/red.png").mid(4);
        // %72 is the letter r, so this names the same path as /p/red.png in a spelling that
        // parsing may change.
        QTest::newRow("escaped letter") << m_server.url("/p/%72ed.png");
    }
    void rewrittenUrlStillFound() {
        QFETCH(QString, url);
        ChatView view("40004");
        QVERIFY(requestChatImage(&view.manager, view.pending, url, Task(kMd5, ".png")));
        QTRY_COMPARE(view.finished, 1);
        QCOMPARE(view.shown.size(), 1);
        // Had the entry been looked up by the rewritten URL alone, it would still be here and the
        // picture would be missing from shown.
        QVERIFY(view.pending.isEmpty());
    }

    // A reply that no pending entry waits for changes nothing.
    void foreignReplyIgnored() {
        ChatView view("40005");
        view.pending.insert("http://elsewhere/x.png", Task(kMd5, ".png"));
        // Sent directly through the manager, so no task was filed for it, yet the reply reaches
        // the same finished handler.
        view.manager.get(QNetworkRequest(QUrl(m_server.url("/p/red.png"))));
        QTRY_COMPARE(view.finished, 1);
        QVERIFY(view.shown.isEmpty());
        QCOMPARE(view.pending.size(), 1);
    }

    // Which configured service lets an address through: each of the three keys, none, or one that is no
    // web address.
    void fetchedOnlyFromConfiguredServices_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("fetched");
        QTest::newRow("user centre") << "UserCentreUrl"
                                     << "http://uc.example:8080"
                                     << "http://uc.example:8080/avatar/a.png" << true;
        // The host is compared without regard to case, and only the origin matters: "/x/b.png" is
        // allowed although the configured address has the path "/avatars/".
        QTest::newRow("avatar base") << "AvatarBaseUrl"
                                     << "https://img.example/avatars/"
                                     << "https://IMG.example/x/b.png" << true;
        QTest::newRow("file store") << "ImFileUrl"
                                    << "http://files.example:81/"
                                    << "http://files.example:81/nos/c" << true;
        // A port left out equals the scheme's default, so port 80 written out is the same http
        // service.
        QTest::newRow("default port written out") << "ImFileUrl"
                                                  << "http://files.example/"
                                                  << "http://files.example:80/c" << true;
        // Scheme, host and port all have to match, as this row and the next one show by changing
        // just one of them.
        QTest::newRow("same host, other port") << "UserCentreUrl"
                                               << "http://uc.example:8080"
                                               << "http://uc.example:8081/a.png" << false;
        QTest::newRow("other scheme") << "AvatarBaseUrl"
                                      << "https://img.example"
                                      << "http://img.example/a.png" << false;
        QTest::newRow("nothing configured") << ""
                                            << ""
                                            << "http://uc.example:8080/a.png" << false;
        // Without a scheme the configured text yields no origin to compare with, so it lets
        // nothing through.
        QTest::newRow("configured is no address") << "ImFileUrl"
                                                  << "files.example"
                                                  << "http://files.example/c" << false;
    }
    void fetchedOnlyFromConfiguredServices() {
        QFETCH(QString, key);
        QFETCH(QString, configured);
        QFETCH(QString, url);
        QFETCH(bool, fetched);
        const char* keys[] = {"UserCentreUrl", "AvatarBaseUrl", "ImFileUrl"};
        // Clears the settings made for the picture server, so that the row's own key is the only
        // one that can allow the address.
        for (const char* k : keys) ServiceConfig::Instance().Set(k, QString());
        if (!key.isEmpty()) ServiceConfig::Instance().Set(key.toUtf8().constData(), configured);
        QCOMPARE(PeerAddress::fetchable(QUrl(url), "test picture"), fetched);
        for (const char* k : keys) ServiceConfig::Instance().Set(k, QString());
        // The picture server has to be set up as a service again, as the keys were just emptied
        // and later tests use its addresses.
        ServePictures(m_server);
    }

    // Only http and https are fetched, from the configured services, and only for a task that can name a
    // picture file: nothing is filed, nothing requested, and an entry already pending stays.
    void refused_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("md5");
        QTest::addColumn<QByteArray>("ext");
        const QByteArray md5 = QByteArray::fromStdString(kMd5);
        QTest::newRow("file") << "file:///etc/passwd" << md5 << QByteArray(".png");
        QTest::newRow("ftp") << "ftp://127.0.0.1/a.png" << md5 << QByteArray(".png");
        QTest::newRow("data") << "data:image/png;base64,iVBORw0KGgo=" << md5 << QByteArray(".png");
        QTest::newRow("qrc") << "qrc:/Face/[大笑]" << md5 << QByteArray(".png");
        QTest::newRow("resource path") << ":/Face/[大笑]" << md5 << QByteArray(".png");
        QTest::newRow("local path") << "/etc/passwd" << md5 << QByteArray(".png");
        QTest::newRow("no host") << "http:///a.png" << md5 << QByteArray(".png");
        QTest::newRow("empty") << "" << md5 << QByteArray(".png");
        // Hosts a sender names: only the configured services are contacted.
        const QString port = QString::number(QUrl(m_server.url("/")).port());
        QTest::newRow("another host") << "http://198.51.100.7/p/red.png" << md5 << QByteArray(".png");
        QTest::newRow("another port") << "http://127.0.0.1:1/p/red.png" << md5 << QByteArray(".png");
        QTest::newRow("https to the http service")
            << "https://127.0.0.1:" + port + "/p/red.png" << md5 << QByteArray(".png");
        // What stands before the "@" is user info, so the host contacted would be the one after
        // it, although the text begins like the service's address.
        QTest::newRow("service as user info")
            << "http://127.0.0.1:" + port + "@198.51.100.7/p/red.png" << md5 << QByteArray(".png");
        // The service's host is only the beginning of a longer name here, which a comparison of
        // leading text would mistake for the service.
        QTest::newRow("service as a name's start")
            << "http://127.0.0.1.nip.example:" + port + "/p/red.png" << md5 << QByteArray(".png");
        // The address is that of the picture server, so in this row and the next the refusal has
        // to come from the digest or the suffix.
        QTest::newRow("hostile md5") << m_server.url("/p/red.png") << QByteArray("../../x")
                                     << QByteArray(".png");
        QTest::newRow("hostile ext") << m_server.url("/p/red.png") << md5 << QByteArray("/../../x.sh");
    }
    void refused() {
        QFETCH(QString, url);
        QFETCH(QByteArray, md5);
        QFETCH(QByteArray, ext);
        ChatView view("40006");
        const QString other = m_server.url("/p/other.png");
        // An unrelated entry that must survive the refusal untouched, with its sender.
        view.pending.insert(other, Task(kMd5, ".png", "earlier"));
        const int requests = m_server.requests();
        QVERIFY(
            !requestChatImage(&view.manager, view.pending, url, Task(md5.toStdString(), ext.toStdString())));
        QCOMPARE(view.pending.keys(), QStringList{other});
        QCOMPARE(view.pending.value(other).sender, std::string("earlier"));
        // Lets the event loop run for a moment, so that a request sent by mistake would reach the
        // server and be counted.
        QTest::qWait(50);
        QCOMPARE(m_server.requests(), requests);
        QCOMPARE(view.finished, 0);
    }
};

// The environment variable tells the two runs apart. Without it the program hands over to
// RunFromProgramCopy and returns that result; with it the tests run in this process. The check
// comes before the application object exists, so the first run never creates one here.
int main(int argc, char** argv) {
    // Received pictures land beside the program: run from a throw-away copy.
    if (!qEnvironmentVariableIsSet("KV_CHATCONTENT_COPY"))
        return RunFromProgramCopy(argc, argv, "KV_CHATCONTENT_COPY");
    // A core application is enough, as pictures are only decoded and saved, not displayed, so no
    // screen is needed.
    QCoreApplication app(argc, argv);
    TestChatContent test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_chatcontent.moc"
