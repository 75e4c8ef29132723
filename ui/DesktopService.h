#pragma once
#include <QString>

// What the window asks of the desktop for a file or folder of the index, behind an interface
// so that tests can see the requests without starting applications.
class DesktopService {
public:
    virtual ~DesktopService() = default;
    // Opens `path` (a file or a folder) with the desktop's application for it; false when
    // nothing took it.
    virtual bool open(const QString& path) = 0;
    // Shows `path` selected in the file manager; where no file manager answers, opens the
    // folder it is in. False when neither worked.
    virtual bool showInFolder(const QString& path) = 0;
    // Puts `path` on the clipboard as text.
    virtual void copyPath(const QString& path) = 0;
};

// The real desktop: QDesktopServices for opening, the freedesktop file manager interface
// (org.freedesktop.FileManager1 on the session bus) for showing, the system clipboard.
class QtDesktopService : public DesktopService {
public:
    bool open(const QString& path) override;
    bool showInFolder(const QString& path) override;
    void copyPath(const QString& path) override;
};
