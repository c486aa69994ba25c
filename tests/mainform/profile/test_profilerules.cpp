// The personal-data window's and the avatar editor's rules, as tables.
#include <QTest>

#include "profilerules.h"

// Runs the rule functions of ProfileRules against tables of input and expected result. Each slot
// ending in _data declares named columns and adds rows; Qt Test then calls the slot of the same
// name without the suffix once per row, and QFETCH reads the columns by those names, so both must
// match in spelling and type. The last slots compare single fixed inputs and take no table. The
// cases share no state and can run in any order, and the class runs without an application object.
class TestProfileRules : public QObject {
    Q_OBJECT
private slots:
    void nick_data() {
        QTest::addColumn<QString>("nick");
        QTest::addColumn<QString>("hint");
        QTest::newRow("empty") << "" << QString::fromUtf8("昵称不能为空!");
        QTest::newRow("one letter") << "a" << QString::fromUtf8("昵称不能小于2字节!");
        QTest::newRow("two letters") << "ab" << QString();
        // The upper limit counts characters and not encoded bytes: these 15 take 45 bytes in UTF-8
        // and pass, and one more character is refused.
        QTest::newRow("15 Chinese") << QString::fromUtf8("一二三四五六七八九十一二三四五") << QString();
        QTest::newRow("16 Chinese") << QString::fromUtf8("一二三四五六七八九十一二三四五六")
                                    << QString::fromUtf8("昵称不能大于15字节!");
    }
    void nick() {
        QFETCH(QString, nick);
        QFETCH(QString, hint);
        QCOMPARE(ProfileRules::nickError(nick), hint);
    }

    void email_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("hint");
        const QString wrong = QString::fromUtf8("请输入正确的邮箱格式!");
        QTest::newRow("empty") << "" << QString::fromUtf8("邮箱不能为空!");
        QTest::newRow("two letters") << "ann@example.cn" << QString();
        QTest::newRow("three letters") << "a.b-c_d@mail163.com" << QString();
        QTest::newRow("dotted country") << "ann@school.edu.cn" << QString();
        QTest::newRow("single letter end") << "ann@example.c" << wrong;
        // A three-letter ending passes after one part, as in mail163.com, but not after two, while
        // the two-letter ending of school.edu.cn passes after two.
        QTest::newRow("three after two dotted parts") << "ann@mail.edu.com" << wrong;
        QTest::newRow("no at") << "ann.example.com" << wrong;
        QTest::newRow("upper case") << "ANN@EXAMPLE.COM" << QString();
        // The pattern has to cover the whole text: a valid address at its start is not enough.
        QTest::newRow("trailing text") << "ann@example.com x" << wrong;
    }
    void email() {
        QFETCH(QString, email);
        QFETCH(QString, hint);
        QCOMPARE(ProfileRules::emailError(email), hint);
    }

    void sex_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("code");
        QTest::newRow("male") << QString::fromUtf8("男") << "1";
        QTest::newRow("female") << QString::fromUtf8("女") << "2";
        QTest::newRow("undisclosed") << QString::fromUtf8("保密") << "0";
    }
    void sex() {
        QFETCH(QString, item);
        QFETCH(QString, code);
        QCOMPARE(ProfileRules::genderCode(item), code);
    }

    void returnedGender_data() {
        QTest::addColumn<int>("gender");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("userSex");
        QTest::newRow("1") << 1 << QString::fromUtf8("男") << "m";
        QTest::newRow("2") << 2 << QString::fromUtf8("女") << "f";
        QTest::newRow("0") << 0 << QString::fromUtf8("保密") << "unknow";
        // A number outside 0 to 2 shows the same item as 0 but gives an empty userSex, so the two
        // results must be told apart by userSex.
        QTest::newRow("other") << 7 << QString::fromUtf8("保密") << "";
    }
    void returnedGender() {
        QFETCH(int, gender);
        QFETCH(QString, item);
        QFETCH(QString, userSex);
        const ProfileRules::Sex sex = ProfileRules::sexOfGender(gender);
        QCOMPARE(sex.item, item);
        QCOMPARE(sex.userSex, userSex);
    }

    void headName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("13") << "abcdefghijklm"
                            << "abcdefghijklm";
        // The cut keeps the first 13 characters and adds three dots, so a name of 14 comes out as
        // 16 characters, longer than it went in.
        QTest::newRow("14") << "abcdefghijklmn"
                            << "abcdefghijklm...";
        QTest::newRow("20 Chinese") << QString::fromUtf8("一二三四五六七八九十一二三四五六七八九十")
                                    << QString::fromUtf8("一二三四五六七八九十一二三...");
    }
    void headName() {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(ProfileRules::headName(name), shown);
        // headNameIsCut has to agree with headName: true exactly when the shown text differs from
        // the name, so false at 13 characters and true at 14.
        QCOMPARE(ProfileRules::headNameIsCut(name), shown != name);
    }

    // Bytes whose Base64 has "+", "/" and padding.
    void uploadText() {
        const QByteArray picture("\xfb\xff\xbf\x01", 4);  // "+/+/AQ=="
        QCOMPARE(picture.toBase64(), QByteArray("+/+/AQ=="));
        const QByteArray text = ProfileRules::uploadText(picture);
        // "+" becomes %2B and "/" becomes %2F, and the two "=" of the padding are dropped, not
        // encoded.
        QCOMPARE(text, QByteArray("%2B%2F%2B%2FAQ"));
        // Undoing the steps in reverse order gives the four bytes back; Qt's Base64 decoder does
        // not need the padding.
        QCOMPARE(QByteArray::fromBase64(QByteArray::fromPercentEncoding(text)), picture);
    }

    void profileFields() {
        // The values are percent-encoded as UTF-8, so the "&" and "=" inside the signature cannot
        // end the field or start another one.
        QCOMPARE(
            ProfileRules::profileFields("a&b=c", QString::fromUtf8("小明"), "0", "x+y@example.com"),
            std::string("&signature=a%26b%3Dc&nick=%E5%B0%8F%E6%98%8E&gender=0&email=x%2By%40example.com"));
        // An empty signature goes out as one encoded space, so the field is never left without a
        // value.
        QCOMPARE(ProfileRules::profileFields("", "ab", "1", "a@b.cn"),
                 std::string("&signature=%20&nick=ab&gender=1&email=a%40b.cn"));
    }

    // Tabs go from the start, the middle and the end alike, and nothing is put in their place.
    void remarkLosesTabs() { QCOMPARE(ProfileRules::remarkText("\tA\tB\t"), QString("AB")); }
};

QTEST_APPLESS_MAIN(TestProfileRules)
#include "test_profilerules.moc"
