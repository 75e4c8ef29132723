/*
 * Gives a test an office environment of its own by changing process-wide variables, and undoes it
 * at the end. The constructor derives a pipe name and a profile folder, and these two strings
 * later tell this sandbox's office processes from others in /proc. A test may also run an office
 * itself, which is forked into its own process group so that launcher and soffice.bin can be
 * signalled together. Documents are checked by converting them to text under a separate profile.
 * Because the environment is shared, sandboxes alive at the same time would overwrite each other's
 * settings.
 */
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
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Each variable the constructor sets or clears must be listed here, or the destructor will not put
// it back.
const char* const Vars[] = {"HOME", "XDG_CONFIG_HOME", "VELLOMAR_OFFICE_PIPE",
                            "VELLOMAR_OFFICE_PROFILE", "VELLOMAR_SOFFICE", "VELLOMAR_OFFICE_TIMING"};
std::atomic<int> sandboxCount{0};

// A process that has ended in the meantime gives an empty result, which matches no search.
QByteArray cmdline(const QString& pid)
{
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

QString OfficeSandbox::soffice()
{
    return QStringLiteral(VELLOMAR_LO_PROGRAM_DIR "/soffice");
}

bool OfficeSandbox::officeInstalled()
{
    return QFileInfo(soffice()).isExecutable()
           && QFileInfo(QStringLiteral(VELLOMAR_LO_PROGRAM_DIR "/soffice.bin")).exists();
}

// saved_ is filled in the initializer list, before the body changes the first variable.
OfficeSandbox::OfficeSandbox() : saved_(QProcessEnvironment::systemEnvironment())
{
    // With process 4711 the first sandbox gets vellomar_test_4711_0 and the next one ends in _1,
    // so test programs running side by side do not share a pipe.
    pipe_ = QStringLiteral("vellomar_test_%1_%2").arg(getpid()).arg(sandboxCount++);
    profile_ = folder(QStringLiteral("profile"));
    QString home = folder(QStringLiteral("home"));
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + "/.config"));
    qputenv("VELLOMAR_OFFICE_PIPE", pipe_.toUtf8());
    qputenv("VELLOMAR_OFFICE_PROFILE", QFile::encodeName(profile_));
    qunsetenv("VELLOMAR_SOFFICE");
    qunsetenv("VELLOMAR_OFFICE_TIMING");
}

// Processes are ended in the body because tree_, which holds their profile, is destroyed only
// after it.
OfficeSandbox::~OfficeSandbox()
{
    stopOwnOffice();
    for (pid_t pid : leftoverProcesses())
        kill(pid, SIGKILL);
    for (const char* name : Vars) {
        // A variable that was absent is removed again, not left set to an empty value.
        if (saved_.contains(QString::fromLatin1(name)))
            qputenv(name, saved_.value(QString::fromLatin1(name)).toLocal8Bit());
        else
            qunsetenv(name);
    }
}

QString OfficeSandbox::folder(const QString& name) const
{
    QString path = tree_.rootText() + "/" + name;
    QDir().mkpath(path);
    return path;
}

std::vector<pid_t> OfficeSandbox::leftoverProcesses() const
{
    std::vector<pid_t> found;
    const QByteArray pipe = pipe_.toUtf8();
    const QByteArray profile = QFile::encodeName(profile_);
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        pid_t pid = entry.toInt(&numeric);
        if (!numeric || pid == getpid())
            continue;
        QByteArray cmd = cmdline(entry);
        // "soffice" also matches soffice.bin. The converter's folder, convert-profile, does not
        // contain the path of profile_, so it is not counted.
        if (cmd.contains("soffice") && (cmd.contains(pipe) || cmd.contains(profile)))
            found.push_back(pid);
    }
    return found;
}

pid_t OfficeSandbox::startOwnOffice(const QString& document, bool onPipe)
{
    QStringList args{QStringLiteral("--headless"), QStringLiteral("--norestore"),
                     QStringLiteral("-env:UserInstallation=file://%1").arg(profile_), document};
    if (onPipe)
        args.prepend(QStringLiteral("--accept=pipe,name=%1;urp;").arg(pipe_));
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The child leads a new process group whose id equals its pid, which is what lets
        // stopOwnOffice() signal -ownOffice_.
        setsid();
        QByteArray program = QFile::encodeName(soffice());
        std::vector<QByteArray> bytes;
        for (const QString& a : args)
            bytes.push_back(a.toUtf8());
        // argv holds bare pointers into program and bytes, so bytes is filled completely first and
        // both must stay unchanged until execv.
        std::vector<char*> argv{program.data()};
        for (QByteArray& b : bytes)
            argv.push_back(b.data());
        argv.push_back(nullptr);
        // Nothing of the test's output stays open in the office: a test runner waits for it.
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv[0], argv.data());
        // Reached only when execv fails; _exit leaves without running the exit handlers and
        // buffers copied from the test.
        _exit(127);
    }
    // Stored before the wait, so that the destructor still stops the office if the wait below
    // throws.
    ownOffice_ = pid;
    QFileInfo doc(document);
    const QString lock = doc.path() + "/.~lock." + doc.fileName() + "#";
    QDeadlineTimer deadline(120000);
    while (!QFileInfo::exists(lock) && !deadline.hasExpired())
        QThread::msleep(100);
    // Looks at the file again rather than the deadline, so a lock that appears at the last moment
    // counts.
    if (!QFileInfo::exists(lock))
        throw std::runtime_error("the test's own office did not open its document");
    return pid;
}

void OfficeSandbox::stopOwnOffice()
{
    if (ownOffice_ <= 0)
        return;
    // Asked to quit first, so that soffice.bin ends before its launcher and is not left to
    // whoever inherits it.
    kill(-ownOffice_, SIGTERM);
    QDeadlineTimer deadline(20000);
    // With WNOHANG, 0 means the launcher still runs; any other result ends the loop, normally with
    // the child reaped.
    while (waitpid(ownOffice_, nullptr, WNOHANG) == 0) {
        if (deadline.hasExpired()) {
            kill(-ownOffice_, SIGKILL);
            waitpid(ownOffice_, nullptr, 0);
            break;
        }
        QThread::msleep(50);
    }
    // Makes a second call, such as the destructor's, do nothing instead of signalling a pid that
    // may have been reused.
    ownOffice_ = 0;
}

QStringList OfficeSandbox::paragraphsOf(const QString& document)
{
    const QString out = folder(QStringLiteral("converted"));
    QProcess convert;
    convert.start(soffice(),
                  {QStringLiteral("-env:UserInstallation=file://%1").arg(folder("convert-profile")),
                   QStringLiteral("--headless"), QStringLiteral("--norestore"),
                   QStringLiteral("--convert-to"), QStringLiteral("txt:Text (encoded):UTF8"),
                   QStringLiteral("--outdir"), out, document});
    if (!convert.waitForFinished(180000)) {
        convert.kill();
        convert.waitForFinished();
        throw std::runtime_error("the conversion to text did not finish");
    }
    // Only the last extension is replaced: copy.Doc is read back from copy.txt.
    QFile text(out + "/" + QFileInfo(document).completeBaseName() + ".txt");
    if (!text.open(QIODevice::ReadOnly))
        throw std::runtime_error("the conversion wrote no text: "
                                 + convert.readAllStandardError().toStdString());
    QString content = QString::fromUtf8(text.readAll());
    if (content.startsWith(QChar(0xFEFF)))
        content.remove(0, 1);
    // For example, "a\n\n" splits into "a", "" and ""; dropping one leaves "a" and a genuine empty
    // paragraph.
    QStringList paragraphs = content.split(QLatin1Char('\n'));
    // The text ends every paragraph with a line end; the split leaves one empty piece after it.
    if (!paragraphs.isEmpty() && paragraphs.last().isEmpty())
        paragraphs.removeLast();
    return paragraphs;
}
