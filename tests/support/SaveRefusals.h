#pragma once
// Save targets that the disk refuses, shared by the save command's tests and the window's.
#include "FaultSupport.h"

#include <QString>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

enum class Refusal {
    DiskFull,                 // the disk fills up while the file is written
    FolderTurnsReadOnly,      // an old file in a folder that has become read-only
    NewFileInReadOnlyFolder,  // no old file, same folder
    TargetIsFolder,           // a folder holds the target's name
    PipeInThePlace,           // a named pipe holds the target's name
    DeviceInThePlace,         // a device node holds the target's name
};

const std::vector<Refusal>& AllRefusals();
const char* NameOf(Refusal refusal);
inline void PrintTo(Refusal refusal, std::ostream* os) { *os << NameOf(refusal); }

// One refused target, set up in a scratch folder (a small tmpfs where mounting is permitted)
// for the output form whose extension is `ext` (".Txt" or ".htm"). Everything the save finds
// there must still be there, unchanged, after it fails.
class RefusedTarget {
public:
    RefusedTarget(Refusal refusal, const QString& ext);
    ~RefusedTarget();
    RefusedTarget(const RefusedTarget&) = delete;
    RefusedTarget& operator=(const RefusedTarget&) = delete;

    // Empty when set up; otherwise why this refusal cannot be made here.
    std::string skipped;
    // How the disk is made to say no, for the test's record.
    std::string how;
    // The output path as the user types it (".txt"; the save gives it its own extension),
    // and the whole error text the save must end with.
    QString typed;
    std::string expectedError;

    // From now on the disk says no. Call it after the run: a size limit would stop the run's
    // own writes too.
    void arm();
    // Lifts the refusal; the destructor does it too.
    void disarm();
    // What differs in the scratch folder from what it held when armed; empty when nothing.
    std::string changes() const;

    // A full disk keeps this much room, so a save larger than it fails part way, after some
    // of its bytes are written.
    static constexpr std::size_t RoomLeft = 16 * 1024;

private:
    Refusal refusal_;
    std::unique_ptr<ScratchDisk> disk_;
    std::unique_ptr<FileSizeCap> cap_;
    bool readOnly_ = false;
    bool immutable_ = false;
    bool withoutWrite_ = false;
    std::string target_;
    std::string before_;
};
