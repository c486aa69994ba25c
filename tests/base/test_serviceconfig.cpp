/*
 * Checks that ini values come back exactly as text, whether typed by hand or escaped by QSettings.
 * Each test writes service.ini through its own TempWorkDir, loads it into the shared ServiceConfig
 * instance and then queries that instance, so LoadFrom has to come before Value and Has.
 */
#include <QSettings>
#include <QTest>

#include "serviceconfig.h"
#include "tempworkdir.h"

class TestServiceConfig : public QObject {
    Q_OBJECT
private slots:
    // Hand-written lines: what follows "=" is the value, commas and all.
    void valuesAsWritten_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << QByteArray("[service]\nUrl=http://h/p\n") << "http://h/p";
        // QSettings would split an unquoted value like this at its commas into a string list,
        // whose toString is empty.
        QTest::newRow("comma") << QByteArray("[service]\nUrl=http://h/a,b?x=1,2\n") << "http://h/a,b?x=1,2";
        QTest::newRow("comma and blank") << QByteArray("[service]\nUrl = a, b\n") << "a, b";
        QTest::newRow("trailing comma") << QByteArray("[service]\nUrl=a,\n") << "a,";
        QTest::newRow("same key in another group")
            << QByteArray("[other]\nUrl=x,y\n[service]\nUrl=p,q\n[more]\nUrl=z,w\n") << "p,q";
        // In a full run earlier rows have loaded a Url into the same instance, so this also fails
        // if an old value lingers.
        QTest::newRow("missing") << QByteArray("[service]\nOther=1\n") << "";
    }
    void valuesAsWritten() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, value);
        TempWorkDir work;
        ServiceConfig::Instance().LoadFrom(work.write("service.ini", ini));
        QCOMPARE(ServiceConfig::Instance().Value("Url"), value);
        QCOMPARE(ServiceConfig::Instance().Has("Url"), !value.isEmpty());
    }

    // kelvora-services writes the file through the settings writer, which quotes such values.
    void valuesWrittenBySettings() {
        TempWorkDir work;
        {
            // The destructor at the end of this block flushes the file, so it must run before the
            // load below.
            QSettings ini(work.file("service.ini"), QSettings::IniFormat);
            ini.setIniCodec("UTF-8");
            ini.beginGroup("service");
            ini.setValue("Url", "http://h/a,b");
            ini.setValue("Key", "k=\"v\";w");
        }
        ServiceConfig::Instance().LoadFrom(work.file("service.ini"));
        QCOMPARE(ServiceConfig::Instance().Value("Url"), QString("http://h/a,b"));
        QCOMPARE(ServiceConfig::Instance().Value("Key"), QString("k=\"v\";w"));
    }
};

QTEST_GUILESS_MAIN(TestServiceConfig)
#include "test_serviceconfig.moc"
