/*
 * Checks how settings load from systemSetting.ini, which defaults stand in for absent or unusable
 * values, and what Save writes back. The tests share one SystemInformation instance, so each puts
 * the file in the state it needs and then calls Reload before reading fields. Port and Addr are
 * read from the file but kept out of what Save writes.
 */
#include <QSettings>
#include <QTest>

#include "systeminformation.h"
#include "tempworkdir.h"

class TestSystemInformation : public QObject {
    Q_OBJECT
    TempWorkDir m_work;

    static SystemInformation* Reload() {
        auto* info = SystemInformation::Instance();
        info->Load();
        return info;
    }
    static QSettings File() {
        return QSettings("systemSetting.ini", QSettings::IniFormat);
    }

private slots:
    // Qt Test calls this before each test function and each data row, so no row sees a file left
    // by the one before.
    void init() { QFile::remove("systemSetting.ini"); }

    void defaultsWithoutFile() {
        auto* info = Reload();
        QVERIFY(info->RemerberPassword);
        QVERIFY(info->SelfStart);
        QVERIFY(info->WaterMarkSwitch);
        QCOMPARE(info->MicVolume, 50);
        QCOMPARE(info->SpeakerVolume, 50);
        QCOMPARE(info->Port, 0);
        QVERIFY(info->Addr.isEmpty());
        for (bool flag : {info->SelfLogin, info->OnPop, info->Hide, info->IsExit, info->sendMessageShortCut,
                          info->NotifySwitch, info->SpeackMute, info->MicMute})
            QVERIFY(!flag);
        QVERIFY(info->MicDevice.isEmpty() && info->SpeakerDevice.isEmpty() && info->CameraDevice.isEmpty());

        // Saving with no file present shows the full set of keys Save writes: three switches that
        // default to true, eight that default to false, two volumes and three device names make
        // 16.
        info->Save();
        QSettings ini("systemSetting.ini", QSettings::IniFormat);
        ini.beginGroup("systemSetting");
        QStringList keys = ini.childKeys();
        QCOMPARE(keys.size(), 16);
        QVERIFY(!keys.contains("Port") && !keys.contains("Addr"));
    }

    void storedValues_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");
        // A stored 0 and the unparsable "loud" both load as the default 50, while 7 is kept.
        QTest::newRow("zero mic volume") << QByteArray("MicVolume=0") << "MicVolume" << QVariant(50);
        QTest::newRow("zero speaker volume") << QByteArray("SpeakerVolume=0") << "SpeakerVolume" << QVariant(50);
        QTest::newRow("bad speaker volume") << QByteArray("SpeakerVolume=loud") << "SpeakerVolume" << QVariant(50);
        QTest::newRow("stored volume") << QByteArray("MicVolume=7") << "MicVolume" << QVariant(7);
        QTest::newRow("watermark off") << QByteArray("WaterMarkSwitch=false") << "WaterMarkSwitch" << QVariant(false);
        // A key with nothing after "=" takes its field's own default, so the result is true here
        // and for SelfStart but false for SelfLogin.
        QTest::newRow("empty remember") << QByteArray("RemerberPassword=") << "RemerberPassword" << QVariant(true);
        QTest::newRow("remember off") << QByteArray("RemerberPassword=false") << "RemerberPassword" << QVariant(false);
        QTest::newRow("empty self start") << QByteArray("SelfStart=") << "SelfStart" << QVariant(true);
        QTest::newRow("empty self login") << QByteArray("SelfLogin=") << "SelfLogin" << QVariant(false);
        QTest::newRow("zero is false") << QByteArray("OnPop=0") << "OnPop" << QVariant(false);
        QTest::newRow("true") << QByteArray("IsExit=true") << "IsExit" << QVariant(true);
        // Raw UTF-8 bytes, nine for three characters, which would load as nine wrong characters if
        // read as Latin-1.
        QTest::newRow("utf-8 device") << QByteArray("MicDevice=\xe9\xba\xa6\xe5\x85\x8b\xe9\xa3\x8e") << "MicDevice"
                                      << QVariant(QString::fromUtf8("麦克风"));
    }
    void storedValues() {
        QFETCH(QByteArray, content);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        m_work.write("systemSetting.ini", "[systemSetting]\n" + content + "\n");
        auto* info = Reload();
        QVariant actual;
        // A row naming a new field needs a branch here, otherwise actual stays an invalid variant.
        if (field == "MicVolume") actual = info->MicVolume;
        else if (field == "SpeakerVolume") actual = info->SpeakerVolume;
        else if (field == "WaterMarkSwitch") actual = info->WaterMarkSwitch;
        else if (field == "RemerberPassword") actual = info->RemerberPassword;
        else if (field == "SelfStart") actual = info->SelfStart;
        else if (field == "SelfLogin") actual = info->SelfLogin;
        else if (field == "OnPop") actual = info->OnPop;
        else if (field == "IsExit") actual = info->IsExit;
        else if (field == "MicDevice") actual = info->MicDevice;
        QCOMPARE(actual, expected);
    }

    void handWrittenPortAndAddrSurviveSave() {
        m_work.write("systemSetting.ini", "[systemSetting]\nPort=7000\nAddr=10.1.2.3\nMicVolume=30\n");
        auto* info = Reload();
        QCOMPARE(info->Port, 7000);
        QCOMPARE(info->Addr, QString("10.1.2.3"));
        // These two changes live only in memory: if Save wrote them, the reload would give 1 and
        // "changed" instead of 7000 and 10.1.2.3. MicVolume going from 30 to 80 proves that Save
        // did write the file.
        info->Port = 1;
        info->Addr = "changed";
        info->MicVolume = 80;
        info->Save();
        // The second save runs on a file Save has already rewritten, so the hand-written keys must
        // survive that too.
        info->Save();
        info = Reload();
        QCOMPARE(info->Port, 7000);
        QCOMPARE(info->Addr, QString("10.1.2.3"));
        QCOMPARE(info->MicVolume, 80);
    }
};

QTEST_GUILESS_MAIN(TestSystemInformation)
#include "test_systeminformation.moc"
