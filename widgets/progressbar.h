#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace Zeta {

// A progress bar with an optional caption below it. At the start of each job
// (setMaximum, reset) values are held back until more than minimumTime half
// seconds have passed, so short jobs do not flicker the bar.
class ProgressBar : public QWidget
{
    Q_OBJECT

public:
    // The minimum time, in half seconds, that progress bars built from now on start with.
    static int default_minumum_type;

    explicit ProgressBar(QWidget *parent = nullptr);
    ~ProgressBar() override;

    QProgressBar *progressBar() const { return bar; }
    QLabel *caption() const { return label; }

public Q_SLOTS:
    void setValue(int progress);
    void setMaximum(int maximum);
    void reset();
    void setUpdateEnabled(bool value);
    bool updateEnabled() { return updatesOn; }
    void setMinimumTimeToUpdate(int value);
    int minimumTimeToUpdate() { return minimumTime; }
    void setText(QString value);
    void showLabel();
    void step();

private:
    void create_gui();

    QProgressBar *bar = nullptr;
    QLabel *label = nullptr;
    bool updatesOn = false;
    int minimumTime;
    QElapsedTimer timer;
    QVBoxLayout *mainLayout = nullptr;
};

} // namespace Zeta
