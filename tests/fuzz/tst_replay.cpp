// Every seed and every input a fuzzer once failed on, through the target it
// belongs to: a crash, a sanitizer report or a broken property ends the test.

#include "targets.h"

#include <QDir>
#include <QtTest>

class TestReplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { fuzz::setUp(); }

    void replay_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("path");
        const QDir root(QStringLiteral(QUILLON_FUZZ_DIR));
        for (int t = 0; t < fuzz::targets().size(); ++t) {
            const QString name = QString::fromLatin1(fuzz::targets()[t].name);
            // A target without seeds would replay nothing and pass unnoticed.
            QVERIFY2(!QDir(root.filePath("corpus/" + name)).entryList(QDir::Files).isEmpty(), qPrintable(name));
            for (const QString &kind : {QStringLiteral("corpus"), QStringLiteral("regressions")}) {
                const QDir dir(root.filePath(kind + u'/' + name));
                for (const QString &file : dir.entryList(QDir::Files, QDir::Name))
                    QTest::newRow(qPrintable(name + u'/' + kind + u'/' + file)) << t << dir.filePath(file);
            }
        }
    }

    void replay()
    {
        QFETCH(int, target);
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QCOMPARE(fuzz::targets()[target].run(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                             std::size_t(bytes.size())),
                 0);
    }
};

QTEST_GUILESS_MAIN(TestReplay)
#include "tst_replay.moc"
