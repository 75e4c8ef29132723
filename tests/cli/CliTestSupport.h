#pragma once
// Runs the built vellomar-cli as a user would, and reads what it wrote.
#include <string>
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

// Starts vellomar-cli without waiting; its output goes to files under `dir`.
pid_t StartCli(const std::vector<std::string>& args, const std::string& dir);
// Waits for a started run; returns its status as RunCli does.
int WaitCli(pid_t pid);

// One JSON Lines text as its lines (without the line ends).
std::vector<std::string> Lines(const std::string& text);

// The first object of the snapshot at `path` that does not follow docs/snapshot.schema.json,
// as "LINE: MESSAGE"; empty when every object follows it.
std::string SchemaViolation(const std::string& path);
