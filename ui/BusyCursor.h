#pragma once
#include <QApplication>

// The busy cursor for as long as a run or a save holds the window; restored on every exit,
// an error included, before the error box is shown.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};
