#include "testsandbox.h"

#include <QDir>
#include <QFontDatabase>
#include <QStandardPaths>
#include <QWidget>

// The sandbox every test runs in: nothing may point at the real home or fonts.
class TestSandbox : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pathsPointIntoTheSandbox()
    {
        const QString root = QuillaryTest::Sandbox::root();
        QVERIFY(!root.isEmpty());
        QVERIFY(QStandardPaths::writableLocation(QStandardPaths::FontsLocation).startsWith(root));
        QVERIFY(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation).startsWith(root));
        QVERIFY(QStandardPaths::writableLocation(QStandardPaths::CacheLocation).startsWith(root));
        QVERIFY(QDir::currentPath().startsWith(root));
        QVERIFY(QDir::homePath().startsWith(root));
        QVERIFY(QString::fromLocal8Bit(qgetenv("FONTCONFIG_FILE")).startsWith(root));
    }

    void onlyTheSandboxFontsAreSeen()
    {
        // fontconfig lists the one copied DejaVu Sans and nothing of the machine's
        // (Qt adds its generic aliases such as "Sans Serif").
        const QStringList families = QFontDatabase::families();
        QVERIFY2(families.contains(QStringLiteral("DejaVu Sans")), qPrintable(families.join(u',')));
        for (const QString &family : families)
            QVERIFY2(!family.contains(QLatin1String("Liberation")) && !family.contains(QLatin1String("Noto")), qPrintable(family));
        QWidget w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
    }
};

QUILLARY_TEST_MAIN(TestSandbox)
#include "tst_sandbox.moc"
