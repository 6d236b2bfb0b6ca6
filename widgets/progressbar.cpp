/*
 * Wraps a QProgressBar and a hidden caption in a vertical layout and holds back the display of
 * progress at the start of each job. setMaximum and reset restart the timer and turn updates off.
 * setValue turns them on again once the wait has passed, and values that arrive before then are
 * dropped.
 */
#include "widgets/progressbar.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace Zeta {

// The constructor copies this into each new bar's minimumTime.
int ProgressBar::default_minumum_type = 1;

namespace {
constexpr int captionLength = 35;
}

ProgressBar::ProgressBar(QWidget *parent)
    : QWidget(parent)
    , minimumTime(default_minumum_type)
{
    create_gui();
    timer.start();
}

ProgressBar::~ProgressBar() = default;

void ProgressBar::create_gui()
{
    mainLayout = new QVBoxLayout(this);
    bar = new QProgressBar(this);
    mainLayout->addWidget(bar, 0);
    label = new QLabel(this);
    label->setAlignment(Qt::AlignCenter);
    label->hide();
    mainLayout->addWidget(label);
    mainLayout->addStretch(1);
    setLayout(mainLayout);
}

void ProgressBar::setValue(int progress)
{
    const qint64 elapsed = timer.elapsed();
    // The whole half seconds elapsed must exceed minimumTime: with minimumTime 1, updates start at
    // 1000 ms, not at 500.
    if (elapsed / 500 > minimumTime)
        updatesOn = true;
    if (updatesOn)
        bar->setValue(progress);
}

void ProgressBar::setMaximum(int maximum)
{
    timer.restart();
    updatesOn = false;
    bar->setMaximum(maximum);
}

void ProgressBar::reset()
{
    timer.restart();
    updatesOn = false;
    bar->reset();
    // Maximum 0 shows the busy indicator until the next job sets one.
    bar->setMaximum(0);
}

void ProgressBar::setUpdateEnabled(bool value)
{
    // Setting false here lasts only until setValue next finds that the wait has passed.
    updatesOn = value;
}

void ProgressBar::setMinimumTimeToUpdate(int value)
{
    minimumTime = value;
}

void ProgressBar::setText(QString value)
{
    // A 50-character text becomes "..." followed by its last 35 characters.
    if (value.size() > captionLength)
        value = QStringLiteral("...") + value.right(captionLength);
    label->setText(value);
}

void ProgressBar::showLabel()
{
    label->show();
}

void ProgressBar::step()
{
    // Moves the bar forward one step without the hold-back check.
    bar->setValue(bar->value() + 1);
}

} // namespace Zeta
