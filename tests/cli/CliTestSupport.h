#pragma once
// Runs the built vellomar-cli as a user would, and reads what it wrote.
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

struct CliResult {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs vellomar-cli with `args` under the C.UTF-8 locale (plus `env`, "NAME=value" entries
// that replace or add to the environment) and waits for it.
CliResult RunCli(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
// The same with standard output going to `standardOutput` (/dev/full, say); `out` stays empty.
CliResult RunCliWritingTo(const std::vector<std::string>& args, const std::string& standardOutput);
// The same with the address space limited to `addressSpace` bytes (RLIMIT_AS), as a small
// "ulimit -v" leaves it.
CliResult RunCliWithin(const std::vector<std::string>& args, rlim_t addressSpace,
                       const std::vector<std::string>& env = {});

// The same as an account that is not root: the run meets every folder's mode (root's own run is
// made without the capabilities that let it read any folder). Its output goes through files
// under `dir`. Status -1: it could not be run so.
CliResult RunCliHeedingModes(const std::vector<std::string>& args, const std::string& dir);

// Starts vellomar-cli without waiting; its output goes to files under `dir`.
pid_t StartCli(const std::vector<std::string>& args, const std::string& dir);
// Waits for a started run; returns its status as RunCli does.
int WaitCli(pid_t pid);

// One JSON Lines text as its lines (without the line ends).
std::vector<std::string> Lines(const std::string& text);

// RFC 4180 fields of a CSV text, row by row.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text);

// Waits (up to ten seconds) until the process `pid` holds its output file open in `folder`:
// an unnamed one, or one whose name begins with `name`. The run has then begun to write.
bool WaitForOutputFile(pid_t pid, const std::string& folder, const std::string& name);

// The first object of the snapshot at `path` that does not follow docs/snapshot.schema.json,
// as "LINE: MESSAGE"; empty when every object follows it.
std::string SchemaViolation(const std::string& path);
