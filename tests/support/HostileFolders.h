#pragma once
// Folders someone else made (an unpacked archive, a colleague's share, a USB stick), with a
// trap planted under the name the index is saved as by default: "索引文件.Txt" or
// "索引文件.htm" in the folder indexed. Shared by the save command's tests and the window's.
#include "FaultSupport.h"

#include <QString>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

enum class Planted {
    LinkToFileOutside,     // "索引文件.Txt -> ../outside/victim.rc"
    LinkToUnwritableFile,  // a link to a file outside that the user may not write
    LinkToFolder,          // a link to a folder outside
    DanglingLink,          // a link to a name outside that nothing holds
    LinkLoop,              // two links that name each other
    LinkToPipe,            // a link to a named pipe outside
};

const std::vector<Planted>& AllPlanted();
const char* NameOf(Planted planted);
inline void PrintTo(Planted planted, std::ostream* os) { *os << NameOf(planted); }

// The scratch area (a small tmpfs where mounting is permitted): "root/", the folder indexed,
// with a few files and the trap; "outside/", the files the trap leads to.
class PlantedFolder {
public:
    // `ext` is ".Txt" or ".htm".
    PlantedFolder(Planted planted, const QString& ext);
    ~PlantedFolder();
    PlantedFolder(const PlantedFolder&) = delete;
    PlantedFolder& operator=(const PlantedFolder&) = delete;

    // Empty when set up; otherwise why this trap cannot be made here.
    std::string skipped;
    // How an unwritable file is made so, for the test's record.
    std::string how;

    QString root() const;
    // The output name the window derives from the root folder, and the file actually written.
    QString output() const;
    std::string outputPath() const;
    // The scratch area's own root, for a test that adds to it.
    const std::string& scratch() const { return disk_->root(); }

    // Takes the snapshot that changes() compares with.
    void arm();
    // What differs anywhere in the scratch area but the output name; empty when nothing.
    std::string changes() const;
    // What the output name holds now: "file: <bytes>", "link -> <target>", "missing" or
    // "something else".
    std::string outputState() const;

private:
    std::unique_ptr<ScratchDisk> disk_;
    std::string outputRel_;
    std::string immutable_;
    std::string before_;
};
