#pragma once
#include <string>

// What one run of the helper is told: the command line plus the environment overrides that
// let tests and users point it at another office, pipe or profile.
struct HelperOptions {
    std::string target;          // absolute path of the document to write
    double connectSeconds = 60;  // limit for reaching an office, its start included
    std::string soffice;         // office start command (VELLOMAR_SOFFICE)
    std::string pipeName;        // UNO pipe (VELLOMAR_OFFICE_PIPE), fresh for each run by default
    bool pipeGiven = false;      // named by VELLOMAR_OFFICE_PIPE: an office may listen on it already
    std::string profileDir;      // user profile of a started office (VELLOMAR_OFFICE_PROFILE)
    bool timing = false;         // step timings on the error output (VELLOMAR_OFFICE_TIMING)
    bool windowed = false;       // the slow way, for comparison (VELLOMAR_OFFICE_WINDOWED)

    // Reads argv and the environment; on a bad command line returns false with `error` set.
    static bool parse(int argc, char** argv, HelperOptions& out, std::string& error);
};
