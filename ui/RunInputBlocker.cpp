/*
 * Drops user input for the whole application while an object of this class lives: the constructor
 * installs it as an event filter on the application object, and the destructor removes it.
 */
#include "RunInputBlocker.h"

#include <QCoreApplication>
#include <QEvent>

RunInputBlocker::RunInputBlocker() { QCoreApplication::instance()->installEventFilter(this); }

RunInputBlocker::~RunInputBlocker() { QCoreApplication::instance()->removeEventFilter(this); }

// AllEvents takes input off the queue too, so eventFilter() can drop it; excluding input here
// would leave it waiting until after the run.
void RunInputBlocker::keepAlive() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

bool RunInputBlocker::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::ContextMenu:
    case QEvent::Close:
    case QEvent::DragEnter:
    case QEvent::Drop:
    case QEvent::InputMethod:
        event->ignore();
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}
