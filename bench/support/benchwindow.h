#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

// Helpers of the benchmarks that time the window's switches: the event loop's
// longest gap, and a plain Qt program that draws pages of rows in installed
// families it has not drawn yet, as the reference of a folder never shown.
namespace Bench {

// The longest gap between two ticks of a 10 ms timer on the event loop.
class GapMeter : public QObject
{
public:
    GapMeter();
    // carriedMs: a gap that goes on from before, added to the first one.
    void start(double carriedMs = 0);
    // The longest gap since start(), the time since the last tick included.
    double stop();
    // The time since the last tick (or the start).
    double sinceTick() const;
    // When the longest gap ended, in milliseconds after start().
    double longestEnded() const { return m_longestEnded; }

private:
    // Takes the gap since the last tick as the longest when it is.
    void note();

    QTimer m_timer;
    QElapsedTimer m_started;
    QElapsedTimer m_since;
    double m_longest = 0;
    double m_longestEnded = 0;
    double m_carried = 0;
};

// The plain program's own main, run in a child process by plainProgram():
// true when argv asks for it, *status then holds its exit status.
bool runPlainProgram(int argc, char *argv[], int *status);

// What the plain program pays for a page of rows in families it has not
// drawn: the median of its pages, and the page after a removal; -1 when it
// failed.
struct PlainFigures
{
    double page = -1;
    double afterRemoval = -1;
};

// A plain Qt program over the installed fonts of this process's environment
// (this program started again): a list of `rows` rows in an installed family,
// then page after page of rows each in an installed family it has not drawn
// yet (a space, as the window's rows draw), at `pointSize`; then the same once
// more right after it added and removed the application font `fontFile`.
PlainFigures plainProgram(int rows, int pointSize, const QString &fontFile);

} // namespace Bench
