#include "CliTestSupport.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::vector<std::string> Environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    auto overridden = [&](const std::string& entry) {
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

// Starts `args` (the program first) with its output going to the two files.
pid_t Spawn(std::vector<std::string> argStore, const std::vector<std::string>& envEntries, const std::string& outPath,
            const std::string& errPath) {
    std::vector<char*> argv, envp;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = Environment(envEntries);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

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
CliResult RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    char dir[] = "/tmp/vellomar-cli-run-XXXXXX";
    if (!::mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
    const std::string out = std::string(dir) + "/out", err = std::string(dir) + "/err";
    CliResult r;
    r.status = WaitCli(Spawn(args, env, out, err));
    r.out = Slurp(out);
    r.err = Slurp(err);
    ::unlink(out.c_str());
    ::unlink(err.c_str());
    ::rmdir(dir);
    return r;
}

}  // namespace

int WaitCli(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

CliResult RunCli(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    return RunProgram(CliArguments(args), env);
}

pid_t StartCli(const std::vector<std::string>& args, const std::string& dir) {
    return Spawn(CliArguments(args), {}, dir + "/cli.out", dir + "/cli.err");
}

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

std::string SchemaViolation(const std::string& path) {
    const CliResult r = RunProgram({VELLOMAR_PYTHON, "-c",
                                    "import json,sys,jsonschema\n"
                                    "v = jsonschema.Draft202012Validator(json.load(open(sys.argv[1])))\n"
                                    "for n, line in enumerate(open(sys.argv[2], encoding='utf-8'), 1):\n"
                                    "    for e in v.iter_errors(json.loads(line)): print(n, e.message, sep=': '); "
                                    "sys.exit(1)\n",
                                    VELLOMAR_SOURCE_DIR "/docs/snapshot.schema.json", path},
                                   {});
    if (r.status == 0) return "";
    return r.out.empty() ? "the check did not run: " + r.err : r.out;
}
