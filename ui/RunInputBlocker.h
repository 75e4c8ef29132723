#pragma once
#include <QObject>

// While a run holds the window, the window keeps painting and answering the window system
// (so the desktop never offers to kill it), but what the user types or clicks does nothing:
// such events are dropped, not queued, so nothing fires after the run returns.
class RunInputBlocker : public QObject {
public:
    RunInputBlocker();
    ~RunInputBlocker() override;
    RunInputBlocker(const RunInputBlocker&) = delete;
    RunInputBlocker& operator=(const RunInputBlocker&) = delete;

    // Lets the window repaint and the window system's pings through.
    static void keepAlive();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
