#pragma once

#include "benchfolders.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace Bench {

// The longest gap between two ticks of a 10 ms timer on the event loop: how
// long the window could not paint or answer.
class GapMeter : public QObject
{
public:
    GapMeter()
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const double gap = milliseconds(m_since);
            if (gap > m_longest) {
                m_longest = gap;
                m_longestEnded = milliseconds(m_started);
            }
            m_since.start();
        });
    }
    void start()
    {
        m_longest = 0;
        m_longestEnded = 0;
        m_started.start();
        m_since.start();
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        if (milliseconds(m_since) > m_longest) {
            m_longest = milliseconds(m_since);
            m_longestEnded = milliseconds(m_started);
        }
        return m_longest;
    }
    // When the longest gap ended, in milliseconds after start().
    double longestEnded() const { return m_longestEnded; }

private:
    QTimer m_timer;
    QElapsedTimer m_started;
    QElapsedTimer m_since;
    double m_longest = 0;
    double m_longestEnded = 0;
};

} // namespace Bench
