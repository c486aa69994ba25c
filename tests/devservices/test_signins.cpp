#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include "livemediaurl.h"
#include "signins.h"

// The sign-in rules every service of a host relies on for who a request comes from.
class TestSignIns : public QObject {
    Q_OBJECT

private slots:
    // A token is 128 random bits, fresh for every sign-in.
    void tokensAreFreshAndLongEnough() {
        SignIns signIns;
        const QByteArray first = signIns.signIn(10001, "teacher");
        const QByteArray second = signIns.signIn(10002, "student");
        QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(QString::fromLatin1(first)).hasMatch());
        QVERIFY(first != second);
        QVERIFY(first != signIns.signIn(10001, "teacher"));
    }

    void whatATokenProves_data() {
        QTest::addColumn<QString>("then");
        QTest::addColumn<qint64>("user");
        QTest::addColumn<bool>("holds");
        QTest::addColumn<QString>("ended");  // what the services were told
        QTest::newRow("its user") << "" << qint64(10001) << true << QString("");
        QTest::newRow("another user") << "" << qint64(10002) << false << QString("");
        QTest::newRow("after a newer sign-in")
            << "sign in again" << qint64(10001) << false << QString("10001 replaced");
        QTest::newRow("after its logout")
            << "sign out" << qint64(10001) << false << QString("10001 signed out");
        QTest::newRow("a logout with another token leaves it")
            << "sign out other" << qint64(10001) << true << QString("");
        QTest::newRow("the other user's sign-in leaves it")
            << "other signs in" << qint64(10001) << true << QString("10002 replaced");
        QTest::newRow("shortened") << "shorten" << qint64(10001) << false << QString("");
        QTest::newRow("empty") << "empty" << qint64(10001) << false << QString("");
    }
    void whatATokenProves() {
        QFETCH(QString, then);
        QFETCH(qint64, user);
        QFETCH(bool, holds);
        QFETCH(QString, ended);
        SignIns signIns;
        QByteArray token = signIns.signIn(10001, "teacher");
        const QByteArray other = signIns.signIn(10002, "student");
        QStringList told;
        const int listener = signIns.addListener([&](qint64 userId, SignIns::Ending why) {
            told << QString("%1 %2").arg(userId).arg(why == SignIns::Ending::Replaced ? "replaced"
                                                                                      : "signed out");
        });
        if (then == "sign in again") signIns.signIn(10001, "teacher");
        if (then == "sign out") signIns.signOut(10001, token);
        if (then == "sign out other") signIns.signOut(10001, other);
        if (then == "other signs in") signIns.signIn(10002, "student");
        if (then == "shorten") token.chop(1);
        if (then == "empty") token.clear();
        QCOMPARE(signIns.holds(user, token), holds);
        QCOMPARE(told.join(", "), ended);
        signIns.removeListener(listener);
        signIns.signIn(10001, "teacher");
        QCOMPARE(told.join(", "), ended);
        // Looked up by the token alone, it names its own user while it is current.
        QCOMPARE(signIns.userOf(token), signIns.holds(10001, token) ? qint64(10001) : qint64(0));
    }

    // The helper program's ticket is made by the client from its token for one class, and stops
    // matching when the sign-in ends; the token cannot stand in for it, nor it for the token.
    void ticketsFollowTheSignIn() {
        SignIns signIns;
        const QByteArray token = signIns.signIn(10001, "teacher");
        const QByteArray ticket =
            QByteArray::fromStdString(livemedia::OnMicTicket(token.toStdString(), "501"));
        QVERIFY(SignIns::sameSecret(signIns.ticket(10001, 501), ticket));
        QVERIFY(!SignIns::sameSecret(signIns.ticket(10001, 502), ticket));
        QVERIFY(!SignIns::sameSecret(signIns.ticket(10001, 501), token));
        QVERIFY(!signIns.holds(10001, ticket));
        QVERIFY(signIns.ticket(10002, 501).isEmpty());
        signIns.signIn(10001, "teacher");
        QVERIFY(!SignIns::sameSecret(signIns.ticket(10001, 501), ticket));
        QVERIFY(livemedia::OnMicTicket("", "501").empty());
    }

    // What a restart keeps comes back as it was: each token holds for its user again. An entry of the file
    // that does not read as a sign-in is dropped, the others still come back.
    void keptSignInsComeBack_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("entry");
        QTest::addColumn<bool>("taken");
        const QJsonObject good{{"account", "student2"}, {"token", QString(32, 'a')}};
        QTest::newRow("a sign-in") << "10003" << QJsonValue(good) << true;
        QJsonObject shortToken = good, upper = good, noAccount = good;
        shortToken["token"] = QString(31, 'a');
        upper["token"] = QString(32, 'A');
        noAccount.remove("account");
        QTest::newRow("a short token") << "10003" << QJsonValue(shortToken) << false;
        QTest::newRow("not hex") << "10003" << QJsonValue(upper) << false;
        QTest::newRow("no account") << "10003" << QJsonValue(noAccount) << false;
        QTest::newRow("user 0") << "0" << QJsonValue(good) << false;
        QTest::newRow("no user") << "x" << QJsonValue(good) << false;
        QTest::newRow("no object") << "10003" << QJsonValue(QString(32, 'a')) << false;
    }
    void keptSignInsComeBack() {
        QFETCH(QString, key);
        QFETCH(QJsonValue, entry);
        QFETCH(bool, taken);
        SignIns before;
        const QByteArray teacher = before.signIn(10001, "teacher");
        const QByteArray student = before.signIn(10002, "student");
        QJsonObject kept = before.kept();
        kept[key] = entry;
        SignIns after;
        after.restore(kept);
        QVERIFY(after.holds(10001, teacher) && after.holds(10002, student));
        QCOMPARE(after.accountOf(10002), QString("student"));
        QCOMPARE(after.holds(10003, QByteArray(32, 'a')), taken);
        QCOMPARE(after.kept().size(), taken ? 3 : 2);
    }
};

QTEST_GUILESS_MAIN(TestSignIns)
#include "test_signins.moc"
