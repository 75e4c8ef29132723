/*
 * Runs the command-line program in a child process with a controlled environment and hands its
 * status and output back to the tests. The waiting runs go through Spawn, WaitCli and Slurp in
 * that order, since the output files are complete only once the child has ended. Output passes
 * through files rather than pipes, so a large output cannot block the child while the parent
 * waits. The remaining helpers split that output into lines or CSV fields, watch a running child's
 * open files, or check a snapshot against its schema.
 */
#include "CliTestSupport.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string_view>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Copies this process's environment without the locale variables and whatever `extra` replaces,
// then appends `extra`. LC_ALL=C.UTF-8 is added unless `extra` sets LC_ALL itself, so messages do
// not depend on the machine's locale.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    auto overridden = [&](const std::string& entry) {
        // The name keeps its "=", so that replacing "HOME=" leaves "HOMEDIR=" alone.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        if (name == "LC_ALL=" || name == "LANG=" || name == "LANGUAGE=") return true;
        for (const std::string& e : extra)
            if (e.compare(0, name.size(), name) == 0) return true;
        return false;
    };
    for (char** e = environ; *e; ++e)
        if (!overridden(*e)) env.emplace_back(*e);
    bool locale = false;
    for (const std::string& e : extra) {
        env.push_back(e);
        locale = locale || e.rfind("LC_ALL=", 0) == 0;
    }
    if (!locale) env.emplace_back("LC_ALL=C.UTF-8");
    return env;
}

// Starts `args` (the program first) with its output going to the two files, its address space
// limited to `addressSpace` bytes.
pid_t Spawn(std::vector<std::string> argStore, const std::vector<std::string>& envEntries, const std::string& outPath,
            const std::string& errPath, rlim_t addressSpace = RLIM_INFINITY) {
    // These arrays point into argStore and env, so both must stay unchanged until execve. Each
    // needs a closing null pointer.
    std::vector<char*> argv, envp;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = Environment(envEntries);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    // The child leaves through _exit, so the parent's exit handlers and unwritten stream buffers
    // do not run a second time here. Status 126 means the setup failed, 127 that the program could
    // not be started.
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // A read from standard input meets the end of file at once instead of waiting on a
        // terminal.
        const int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // Set after the fork, the limit binds the child alone, and it survives execve.
        const rlimit limit{addressSpace, addressSpace};
        if (addressSpace != RLIM_INFINITY && ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

// A file that cannot be opened reads as an empty string.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> CliArguments(const std::vector<std::string>& args) {
    std::vector<std::string> all{VELLOMAR_CLI};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

// Runs `args` (the program first) and waits for it.
CliResult RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& env,
                     rlim_t addressSpace = RLIM_INFINITY) {
    // mkdtemp writes the unique name over the X's, so this must be a writable array. A folder for
    // each run keeps parallel runs apart.
    char dir[] = "/tmp/vellomar-cli-run-XXXXXX";
    if (!::mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
    const std::string out = std::string(dir) + "/out", err = std::string(dir) + "/err";
    CliResult r;
    r.status = WaitCli(Spawn(args, env, out, err, addressSpace));
    r.out = Slurp(out);
    r.err = Slurp(err);
    ::unlink(out.c_str());
    ::unlink(err.c_str());
    ::rmdir(dir);
    return r;
}

}  // namespace

// A wait interrupted by a signal is taken up again. A child killed by signal 9 yields 128 + 9 =
// 137.
int WaitCli(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

CliResult RunCli(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    return RunProgram(CliArguments(args), env);
}

CliResult RunCliWritingTo(const std::vector<std::string>& args, const std::string& standardOutput) {
    char dir[] = "/tmp/vellomar-cli-run-XXXXXX";
    if (!::mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
    const std::string err = std::string(dir) + "/err";
    CliResult r;
    // `standardOutput` is opened as it stands and is neither read back nor removed here.
    r.status = WaitCli(Spawn(CliArguments(args), {}, standardOutput, err));
    r.err = Slurp(err);
    ::unlink(err.c_str());
    ::rmdir(dir);
    return r;
}

CliResult RunCliWithin(const std::vector<std::string>& args, rlim_t addressSpace, const std::vector<std::string>& env) {
    return RunProgram(CliArguments(args), env, addressSpace);
}

CliResult RunCliHeedingModes(const std::vector<std::string>& args, const std::string& dir) {
    const std::string statusFile = dir + "/status", outFile = dir + "/out", errFile = dir + "/err";
    // A capability dropped from the bounding set cannot be regained, so this happens in a forked
    // child and the test process keeps its own. The drop takes effect at the execve inside RunCli.
    // The child's memory is not shared, so the result returns through three files.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Root reads every folder whatever its mode: the run is made without the two
        // capabilities that allow that.
        if (::geteuid() == 0 && (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
                                 ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0))
            ::_exit(3);
        const CliResult r = RunCli(args);
        std::ofstream(statusFile, std::ios::binary) << r.status;
        std::ofstream(outFile, std::ios::binary) << r.out;
        std::ofstream(errFile, std::ios::binary) << r.err;
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    CliResult r;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return r;  // status -1: could not be run so
    r.status = std::stoi(Slurp(statusFile));
    r.out = Slurp(outFile);
    r.err = Slurp(errFile);
    return r;
}

// The caller must pass the returned pid to WaitCli; cli.out and cli.err stay in `dir` afterwards.
pid_t StartCli(const std::vector<std::string>& args, const std::string& dir) {
    return Spawn(CliArguments(args), {}, dir + "/cli.out", dir + "/cli.err");
}

// A final line end adds no empty line: "a\nb\n" and "a\nb" both give two lines. Blank lines in
// between are kept, and an empty text gives none.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

// RFC 4180 fields of a CSV text, row by row.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false, open = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one, and commas and line ends are plain
            // text: "a""b" reads as a"b.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                field += text[++i];
            else if (c == '"')
                quoted = false;
            else
                field += c;
        } else if (c == '"') {
            quoted = open = true;
        } else if (c == ',') {
            rows.back().push_back(field);
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            rows.back().push_back(field);
            field.clear();
            rows.emplace_back();
            ++i;
        } else {
            field += c;
        }
    }
    (void)open;
    // A closing CRLF has already opened another row. It is dropped here, so "a,b\r\n" gives one
    // row and an empty text none.
    if (rows.back().empty() && field.empty()) rows.pop_back();
    return rows;
}

bool WaitForOutputFile(pid_t pid, const std::string& folder, const std::string& name) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    // The descriptor folder is read afresh in each pass, 20000 times with 500 µs between; one that
    // cannot be opened counts as not found yet.
    for (int i = 0; i < 20000; ++i) {
        if (DIR* d = ::opendir(fds.c_str())) {
            bool found = false;
            while (const dirent* e = ::readdir(d)) {
                char target[4096];
                // readlinkat adds no terminating zero, so the length comes from its result.
                // Entries that are no links, such as ".", fail and give an empty text, which
                // matches nothing.
                const ssize_t n = ::readlinkat(::dirfd(d), e->d_name, target, sizeof target - 1);
                const std::string_view link(target, n > 0 ? static_cast<std::size_t>(n) : 0);
                // An unnamed file shows as "FOLDER/#INODE (deleted)", a named one by its name.
                if (link.rfind(folder + "/#", 0) == 0 || link.rfind(folder + "/" + name, 0) == 0) found = true;
            }
            ::closedir(d);
            if (found) return true;
        }
        ::usleep(500);
    }
    return false;
}

std::string SchemaViolation(const std::string& path) {
    // The script prints the first violation with its line number and exits with 1.
    const CliResult r = RunProgram({VELLOMAR_PYTHON, "-c",
                                    "import json,sys,jsonschema\n"
                                    "v = jsonschema.Draft202012Validator(json.load(open(sys.argv[1])))\n"
                                    "for n, line in enumerate(open(sys.argv[2], encoding='utf-8'), 1):\n"
                                    "    for e in v.iter_errors(json.loads(line)): print(n, e.message, sep=': '); "
                                    "sys.exit(1)\n",
                                    VELLOMAR_SOURCE_DIR "/docs/snapshot.schema.json", path},
                                   {});
    if (r.status == 0) return "";
    // A failure with nothing printed means the check itself broke, so its error text is returned
    // and cannot pass for a valid snapshot.
    return r.out.empty() ? "the check did not run: " + r.err : r.out;
}
