#include "OfficeSandbox.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
const char* const Vars[] = {"HOME",
                            "XDG_CONFIG_HOME",
                            "VELLOMAR_OFFICE_PIPE",
                            "VELLOMAR_OFFICE_PROFILE",
                            "VELLOMAR_SOFFICE",
                            "VELLOMAR_OFFICE_TIMING",
                            "VELLOMAR_TEST_SANDBOX",
                            "TMPDIR"};
std::atomic<int> sandboxCount{0};

// The single-instance sockets LibreOffice makes in /tmp, one per profile. A killed office
// leaves its own behind, and each sandbox has a profile of its own, so every test that kills
// one would leave one more in /tmp for good.
QSet<QString> officeSockets() {
    const QString prefix = QStringLiteral("OSL_PIPE_%1_SingleOfficeIPC_").arg(getuid());
    QSet<QString> found;
    for (const QString& name : QDir(QStringLiteral("/tmp")).entryList({prefix + '*'}, QDir::System | QDir::Hidden))
        found.insert(QStringLiteral("/tmp/") + name);
    return found;
}

// Paths of the Unix sockets something is bound to.
QSet<QString> boundSockets() {
    QSet<QString> bound;
    QFile f(QStringLiteral("/proc/net/unix"));
    if (!f.open(QIODevice::ReadOnly)) return bound;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const int at = line.indexOf(" /");
        if (at > 0) bound.insert(QFile::decodeName(line.mid(at + 1)));
    }
    return bound;
}

QByteArray procFile(const QString& pid, const char* name) {
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid, QLatin1String(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

void PrintTo(const QMap<QString, QByteArray>& contents, std::ostream* os) {
    *os << "{";
    for (auto it = contents.begin(); it != contents.end(); ++it)
        *os << "\n  " << it.key().toStdString() << " (" << it.value().size()
            << " bytes: " << it.value().left(16).toHex(' ').toStdString() << ")";
    *os << " }";
}

QString OfficeSandbox::soffice() { return QStringLiteral(VELLOMAR_LO_PROGRAM_DIR "/soffice"); }

bool OfficeSandbox::officeInstalled() {
    return QFileInfo(soffice()).isExecutable() &&
           QFileInfo(QStringLiteral(VELLOMAR_LO_PROGRAM_DIR "/soffice.bin")).exists();
}

OfficeSandbox::OfficeSandbox() : saved_(QProcessEnvironment::systemEnvironment()) {
    pipe_ = QStringLiteral("vellomar_test_%1_%2").arg(getpid()).arg(sandboxCount++);
    profile_ = folder(QStringLiteral("profile"));
    QString home = folder(QStringLiteral("home"));
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + "/.config"));
    qputenv("VELLOMAR_OFFICE_PIPE", pipe_.toUtf8());
    // Marks what the test starts even where a test unsets the pipe variable.
    qputenv("VELLOMAR_TEST_SANDBOX", pipe_.toUtf8());
    qputenv("VELLOMAR_OFFICE_PROFILE", QFile::encodeName(profile_));
    // An office keeps its temporary files in a folder of its own there ("lu….tmp"), which one
    // that is killed leaves behind: inside the sandbox, it goes with it.
    qputenv("TMPDIR", QFile::encodeName(folder(QStringLiteral("tmp"))));
    qunsetenv("VELLOMAR_SOFFICE");
    qunsetenv("VELLOMAR_OFFICE_TIMING");
    officeSocketsBefore_ = officeSockets();
}

OfficeSandbox::~OfficeSandbox() {
    stopOwnOffice();
    for (pid_t pid : leftoverProcesses()) kill(pid, SIGKILL);
    // The socket of the sandbox's pipe stays behind when its office was killed.
    QFile::remove(QStringLiteral("/tmp/OSL_PIPE_%1_%2").arg(getuid()).arg(pipe_));
    // So does the office's own; one that some office still listens on is left alone.
    const QSet<QString> bound = boundSockets();
    for (const QString& socket : officeSockets() - officeSocketsBefore_) {
        struct stat st {};
        if (lstat(QFile::encodeName(socket).constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == getuid() &&
            !bound.contains(socket))
            QFile::remove(socket);
    }
    for (const char* name : Vars) {
        if (saved_.contains(QString::fromLatin1(name)))
            qputenv(name, saved_.value(QString::fromLatin1(name)).toLocal8Bit());
        else
            qunsetenv(name);
    }
}

QString OfficeSandbox::folder(const QString& name) const {
    QString path = tree_.rootText() + "/" + name;
    QDir().mkpath(path);
    return path;
}

QString OfficeSandbox::script(const QString& name, const QByteArray& body) const {
    const QString path = folder(QStringLiteral("scripts")) + "/" + name;
    writeFile(path, "#!/bin/sh\n" + body + "\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

void OfficeSandbox::writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QByteArray OfficeSandbox::head(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(4) : QByteArray();
}

QMap<QString, QByteArray> OfficeSandbox::contents(const QString& folder) {
    QMap<QString, QByteArray> found;
    const QDir dir(folder);
    for (const QFileInfo& entry :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.isDir()) {
            found.insert(entry.fileName(), "<folder>");
            continue;
        }
        QFile f(entry.filePath());
        found.insert(entry.fileName(), f.open(QIODevice::ReadOnly) ? f.readAll() : "<unreadable>");
    }
    return found;
}

std::vector<pid_t> OfficeSandbox::leftoverProcesses() const {
    std::vector<pid_t> found;
    const QByteArray pipe = pipe_.toUtf8();
    const QByteArray profile = QFile::encodeName(profile_);
    // Every process started from the test inherits the sandbox's mark in its environment,
    // whatever it runs and whoever its parent is by now (sleep in a fake office, a watcher).
    const QByteArray mark = "VELLOMAR_TEST_SANDBOX=" + pipe + '\0';
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        pid_t pid = entry.toInt(&numeric);
        if (!numeric || pid == getpid()) continue;
        QByteArray cmd = procFile(entry, "cmdline");
        if (cmd.isEmpty()) continue;  // a zombie, or gone already: nothing that runs
        bool office = cmd.contains("soffice") && (cmd.contains(pipe) || cmd.contains(profile));
        if (office || procFile(entry, "environ").contains(mark)) found.push_back(pid);
    }
    return found;
}

std::vector<pid_t> OfficeSandbox::waitForNoLeftovers(int ms) const {
    QDeadlineTimer deadline(ms);
    std::vector<pid_t> left = leftoverProcesses();
    while (!left.empty() && !deadline.hasExpired()) {
        QThread::msleep(20);
        left = leftoverProcesses();
    }
    return left;
}

QString OfficeSandbox::describe(const std::vector<pid_t>& pids) {
    QStringList lines;
    for (pid_t pid : pids) {
        QByteArray cmd = procFile(QString::number(pid), "cmdline");
        cmd.replace('\0', ' ');
        lines << QStringLiteral("%1: %2").arg(pid).arg(QString::fromLocal8Bit(cmd.trimmed()));
    }
    return lines.join(QLatin1Char('\n'));
}

pid_t OfficeSandbox::startOwnOffice(const QString& document, bool onPipe) {
    QStringList args{QStringLiteral("--headless"), QStringLiteral("--norestore"),
                     QStringLiteral("-env:UserInstallation=file://%1").arg(profile_), document};
    if (onPipe) args.prepend(QStringLiteral("--accept=pipe,name=%1;urp;").arg(pipe_));
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        setsid();
        QByteArray program = QFile::encodeName(soffice());
        std::vector<QByteArray> bytes;
        for (const QString& a : args) bytes.push_back(a.toUtf8());
        std::vector<char*> argv{program.data()};
        for (QByteArray& b : bytes) argv.push_back(b.data());
        argv.push_back(nullptr);
        // Nothing of the test's output stays open in the office: a test runner waits for it.
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ownOffice_ = pid;
    QFileInfo doc(document);
    const QString lock = doc.path() + "/.~lock." + doc.fileName() + "#";
    QDeadlineTimer deadline(120000);
    while (!QFileInfo::exists(lock) && !deadline.hasExpired()) QThread::msleep(100);
    if (!QFileInfo::exists(lock)) throw std::runtime_error("the test's own office did not open its document");
    return pid;
}

void OfficeSandbox::killOwnOffice() {
    if (ownOffice_ <= 0) return;
    kill(-ownOffice_, SIGKILL);
    waitpid(ownOffice_, nullptr, 0);
    // soffice.bin dies with its launcher but is reaped by init.
    QDeadlineTimer deadline(10000);
    while (kill(-ownOffice_, 0) == 0 && !deadline.hasExpired()) QThread::msleep(20);
    ownOffice_ = 0;
}

void OfficeSandbox::stopOwnOffice() {
    if (ownOffice_ <= 0) return;
    // Asked to quit first, so that soffice.bin ends before its launcher and is not left to
    // whoever inherits it.
    kill(-ownOffice_, SIGTERM);
    QDeadlineTimer deadline(20000);
    while (waitpid(ownOffice_, nullptr, WNOHANG) == 0) {
        if (deadline.hasExpired()) {
            kill(-ownOffice_, SIGKILL);
            waitpid(ownOffice_, nullptr, 0);
            break;
        }
        QThread::msleep(50);
    }
    ownOffice_ = 0;
}

QStringList OfficeSandbox::paragraphsOf(const QString& document) {
    const QString out = folder(QStringLiteral("converted"));
    QProcess convert;
    convert.start(soffice(),
                  {QStringLiteral("-env:UserInstallation=file://%1").arg(folder("convert-profile")),
                   QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                   QStringLiteral("txt:Text (encoded):UTF8"), QStringLiteral("--outdir"), out, document});
    if (!convert.waitForFinished(180000)) {
        convert.kill();
        convert.waitForFinished();
        throw std::runtime_error("the conversion to text did not finish");
    }
    QFile text(out + "/" + QFileInfo(document).completeBaseName() + ".txt");
    if (!text.open(QIODevice::ReadOnly))
        throw std::runtime_error("the conversion wrote no text: " + convert.readAllStandardError().toStdString());
    QString content = QString::fromUtf8(text.readAll());
    if (content.startsWith(QChar(0xFEFF))) content.remove(0, 1);
    QStringList paragraphs = content.split(QLatin1Char('\n'));
    // The text ends every paragraph with a line end; the split leaves one empty piece after it.
    if (!paragraphs.isEmpty() && paragraphs.last().isEmpty()) paragraphs.removeLast();
    return paragraphs;
}
