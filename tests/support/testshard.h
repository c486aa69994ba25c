#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QMetaMethod>
#include <QObject>
#include <QStringList>
#include <QTest>

// A long suite can run as several CTest entries at once: KV_TEST_SHARD=k/n runs every n-th test function
// from the k-th on, so each function runs in exactly one shard and a new one needs no listing.
// A command line that names functions itself runs those.
inline QStringList TestShardArguments(const QObject& suite, int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const QByteArray shard = qgetenv("KV_TEST_SHARD");
    const int slash = shard.indexOf('/');
    const int index = shard.left(slash).toInt(), count = shard.mid(slash + 1).toInt();
    if (slash < 1 || count < 1 || index < 1 || index > count) return arguments;
    for (int i = 1; i < arguments.size(); ++i)
        if (!arguments[i].startsWith('-')) return arguments;
    const QMetaObject* meta = suite.metaObject();
    const QStringList fixtures = {"initTestCase", "cleanupTestCase", "init", "cleanup"};
    int ordinal = 0;
    for (int m = meta->methodOffset(); m < meta->methodCount(); ++m) {
        const QMetaMethod method = meta->method(m);
        const QString name = QString::fromLatin1(method.name());
        if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private ||
            method.parameterCount() != 0 || fixtures.contains(name) || name.endsWith("_data"))
            continue;
        if (ordinal++ % count == index - 1) arguments << name;
    }
    return arguments;
}

#define KV_SHARDED_TEST_MAIN(TestObject)                                        \
    int main(int argc, char** argv) {                                           \
        QCoreApplication app(argc, argv);                                       \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                \
        TestObject suite;                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                              \
        return QTest::qExec(&suite, TestShardArguments(suite, argc, argv));     \
    }
