#include "benchwindow.h"

#include "benchfolders.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QListWidget>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Bench {

GapMeter::GapMeter()
{
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        note();
        m_carried = 0;
        m_since.start();
    });
}

void GapMeter::note()
{
    const double gap = sinceTick();
    if (gap > m_longest) {
        m_longest = gap;
        m_longestEnded = milliseconds(m_started);
    }
}

void GapMeter::start(double carriedMs)
{
    m_longest = 0;
    m_longestEnded = 0;
    m_carried = carriedMs;
    m_started.start();
    m_since.start();
    m_timer.start();
}

double GapMeter::stop()
{
    m_timer.stop();
    note();
    return m_longest;
}

double GapMeter::sinceTick() const
{
    return m_carried + milliseconds(m_since);
}

namespace {

const char plainArgument[] = "--plain-rows";

// A list of `rows` rows in an installed family of the window's, then page
// after page of rows each in an installed family it has not drawn yet, the
// time of each page's paint printed ("page <ms>"); then the same once more
// right after it added and removed an application font ("removed <ms>").
int plainRows(int argc, char *argv[], int rows, int pointSize, const QString &fontFile)
{
    QApplication app(argc, argv);
    // An installed family for the program's own text, as the window names
    // one: a generic family would be matched against every installed family.
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    QListWidget list;
    list.setUniformItemSizes(true);
    for (int row = 0; row < rows; ++row)
        list.addItem(QStringLiteral("Row %1").arg(row));
    list.resize(800, rows * QFontMetrics(QFont(QStringLiteral("DejaVu Sans"), pointSize)).height() * 2 + 40);
    list.show();
    QCoreApplication::processEvents();
    list.viewport()->repaint();
    // The collection's families, taken far apart, none drawn before.
    QStringList families = QFontDatabase::families();
    families.removeIf([](const QString &family) { return family.startsWith(QLatin1String("DejaVu")); });
    const int pages = 6;
    const qsizetype step = std::max<qsizetype>(1, families.size() / (rows * (pages + 1) + 1));
    qsizetype next = 0;
    const auto page = [&] {
        QElapsedTimer timer;
        timer.start();
        for (int row = 0; row < rows && next < families.size(); ++row, next += step) {
            QListWidgetItem *item = list.item(row);
            item->setText(QStringLiteral(" "));
            item->setFont(QFont(families.at(next), pointSize));
        }
        QCoreApplication::processEvents();
        list.viewport()->repaint();
        return milliseconds(timer);
    };
    for (int i = 0; i < pages; ++i)
        std::printf("page %.1f\n", page());
    const int id = QFontDatabase::addApplicationFont(fontFile);
    QCoreApplication::processEvents();
    if (id < 0 || !QFontDatabase::removeApplicationFont(id))
        return 1;
    std::printf("removed %.1f\n", page());
    std::fflush(stdout);
    return 0;
}

} // namespace

bool runPlainProgram(int argc, char *argv[], int *status)
{
    if (argc != 5 || std::strcmp(argv[1], plainArgument) != 0)
        return false;
    *status = plainRows(argc, argv, std::atoi(argv[2]), std::atoi(argv[3]), QString::fromLocal8Bit(argv[4]));
    return true;
}

PlainFigures plainProgram(int rows, int pointSize, const QString &fontFile)
{
    QProcess plain;
    plain.setProcessChannelMode(QProcess::SeparateChannels);
    plain.start(QCoreApplication::applicationFilePath(),
                {QLatin1String(plainArgument), QString::number(rows), QString::number(pointSize), fontFile});
    PlainFigures figures;
    if (!plain.waitForFinished(300000) || plain.exitStatus() != QProcess::NormalExit || plain.exitCode() != 0)
        return figures;
    QList<double> pages;
    const QStringList lines = QString::fromUtf8(plain.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QStringList words = line.split(QLatin1Char(' '));
        if (words.size() == 2 && words.at(0) == QLatin1String("page"))
            pages << words.at(1).toDouble();
        else if (words.size() == 2 && words.at(0) == QLatin1String("removed"))
            figures.afterRemoval = words.at(1).toDouble();
    }
    if (!pages.isEmpty())
        figures.page = median(pages);
    return figures;
}

} // namespace Bench
