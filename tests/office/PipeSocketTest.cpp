// The UNO pipe is a socket in the shared temporary folder, under a name anyone may take first.
// Whatever another account puts there gets nothing of the index: the export stops at once with
// a message naming the socket, and nothing of it is left running. The name itself is new and
// unguessable for every export that starts its own office.
#include "AppError.h"
#include "IndexList.h"
#include "OfficeSandbox.h"
#include "OfficeWordExporter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

constexpr uid_t Nobody = 65534;

IndexList someLines() {
    return IndexList::fromStringList({QStringLiteral("统计：共1个目录，1个文件"),
                                      QStringLiteral("1．[/数据]下的文件："), QStringLiteral("  1．机密.txt  归档")});
}

// A listening socket at `path`, standing for another account's: it accepts whatever connects
// and counts the bytes that arrive, until stopped. Made under a name of its own and given to
// `owner` before it is renamed into place, so that it never shows under `path` as this
// user's.
class Listener {
public:
    Listener(const QString& path, uid_t owner) : path_(QFile::encodeName(path)) {
        const QByteArray making = path_ + ".new";
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (fd_ < 0 || making.size() >= static_cast<qsizetype>(sizeof addr.sun_path)) return;
        std::memcpy(addr.sun_path, making.constData(), static_cast<std::size_t>(making.size()));
        unlink(making.constData());
        if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 8) != 0 ||
            (owner != getuid() && chown(making.constData(), owner, owner) != 0) ||
            rename(making.constData(), path_.constData()) != 0) {
            unlink(making.constData());
            return;
        }
        listening_ = true;
        thread_ = std::thread([this] { serve(); });
    }
    ~Listener() {
        stop();
        if (fd_ >= 0) close(fd_);
        if (listening_) unlink(path_.constData());
    }
    bool listening() const { return listening_; }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int connections() const { return connections_; }
    long bytes() const { return bytes_; }

private:
    // Connections are held open, silent, as a socket set up to keep the helper waiting would.
    void serve() {
        std::vector<pollfd> fds{{fd_, POLLIN, 0}};
        char buffer[4096];
        while (!stop_) {
            if (poll(fds.data(), fds.size(), 50) <= 0) continue;
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].revents == 0) continue;
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0)
                    bytes_ += n;
                else
                    fds[i].events = 0;  // closed by the other end
            }
            if (fds[0].revents & POLLIN) {
                const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) {
                    ++connections_;
                    fds.push_back({client, POLLIN, 0});
                }
            }
        }
        for (std::size_t i = 1; i < fds.size(); ++i) close(fds[i].fd);
    }

    QByteArray path_;
    int fd_ = -1;
    bool listening_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::atomic<long> bytes_{0};
    std::thread thread_;
};

// What another account put under the pipe's name, and when.
struct Planted {
    const char* name;
    bool link;          // a link of the other account to a socket (one of this user's)
    bool afterStart;    // made once the helper has started its office, not before
    const char* words;  // what the message says about it
};

void PrintTo(const Planted& p, std::ostream* os) { *os << p.name; }

// Where osl puts the socket of `pipe` for this user.
QString socketOf(const QString& pipe) { return QStringLiteral("/tmp/OSL_PIPE_%1_%2").arg(getuid()).arg(pipe); }

QString lastError() { return QString::fromLocal8Bit(std::strerror(errno)); }

class ForeignPipe : public ::testing::TestWithParam<Planted> {
protected:
    void SetUp() override {
        if (!OfficeSandbox::officeInstalled()) GTEST_SKIP() << "LibreOffice is not installed";
        if (geteuid() != 0) GTEST_SKIP() << "needs root: another account's socket is made by chown to uid 65534";
        const QByteArray probe = QFile::encodeName(sandbox.folder(QStringLiteral("other")) + "/probe");
        OfficeSandbox::writeFile(QFile::decodeName(probe), "x");
        if (chown(probe.constData(), Nobody, Nobody) != 0)
            GTEST_SKIP() << "cannot give a file to uid 65534 here: " << lastError().toStdString();
    }

    // Makes another account's socket (or link) under the pipe's name; empty, or what failed.
    QString plant(const Planted& planted, const QString& socketPath) {
        if (!planted.link) {
            listener = std::make_unique<Listener>(socketPath, Nobody);
            return listener->listening() ? QString() : QStringLiteral("cannot plant: ") + lastError();
        }
        const QString at = sandbox.folder(QStringLiteral("other")) + "/socket";
        listener = std::make_unique<Listener>(at, getuid());
        if (!listener->listening()) return QStringLiteral("cannot listen on ") + at;
        const QByteArray making = QFile::encodeName(socketPath + ".new");
        QFile::remove(QFile::decodeName(making));
        if (symlink(QFile::encodeName(at).constData(), making.constData()) != 0 ||
            lchown(making.constData(), Nobody, Nobody) != 0 ||
            rename(making.constData(), QFile::encodeName(socketPath).constData()) != 0)
            return QStringLiteral("cannot plant the link: ") + lastError();
        return QString();
    }

    OfficeSandbox sandbox;
    std::unique_ptr<Listener> listener;
};

TEST_P(ForeignPipe, GetsNothingAndEndsTheExportAtOnce) {
    const Planted& planted = GetParam();
    const QString socketPath = socketOf(sandbox.pipe());
    const QString out = sandbox.folder(QStringLiteral("out"));
    const QString target = out + "/索引.Doc";
    const auto before = OfficeSandbox::contents(out);
    // An office that does nothing but say it has started: the foreign socket is there first.
    const QString started = sandbox.folder(QStringLiteral("office")) + "/started";
    const QByteArray office = "touch '" + QFile::encodeName(started) + "'\nexec sleep 300";
    qputenv("VELLOMAR_SOFFICE", QFile::encodeName(sandbox.script(QStringLiteral("soffice"), office)));

    QString planterProblem;
    std::thread planter;
    if (planted.afterStart) {
        planter = std::thread([&] {
            QElapsedTimer clock;
            clock.start();
            while (!QFileInfo::exists(started) && clock.elapsed() < 20000) QThread::msleep(5);
            planterProblem =
                QFileInfo::exists(started) ? plant(planted, socketPath) : QStringLiteral("no office was started");
        });
    } else {
        const QString problem = plant(planted, socketPath);
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    }

    OfficeWordExporter::Limits limits;
    limits.connectSeconds = 30;  // a helper that waits on the socket would be seen waiting
    QElapsedTimer clock;
    clock.start();
    QString error;
    try {
        const bool saved =
            OfficeWordExporter(QStringLiteral(VELLOMAR_OFFICE_HELPER), limits).SaveAsWordDocument(target, someLines());
        ADD_FAILURE() << "no error; saved: " << saved;
    } catch (const AppError& e) {
        error = e.text();
    }
    const qint64 took = clock.elapsed();
    if (planter.joinable()) planter.join();
    ASSERT_TRUE(planterProblem.isEmpty()) << planterProblem.toStdString();
    ASSERT_TRUE(listener);
    listener->stop();

    EXPECT_TRUE(error.contains(socketPath)) << error.toStdString();
    EXPECT_TRUE(error.contains(QString::fromUtf8(planted.words))) << error.toStdString();
    EXPECT_EQ(listener->bytes(), 0) << "over " << listener->connections() << " connection(s)";
    EXPECT_LT(took, 10000) << "the helper waited on the socket";
    EXPECT_EQ(OfficeSandbox::contents(out), before);
    const auto left = sandbox.waitForNoLeftovers(5000);
    EXPECT_TRUE(left.empty()) << OfficeSandbox::describe(left).toStdString();
    QFile::remove(socketPath);
}

INSTANTIATE_TEST_SUITE_P(Planted, ForeignPipe,
                         ::testing::Values(Planted{"SocketThereBefore", false, false, "属于另一个用户"},
                                           Planted{"SocketMadeOnceTheOfficeStarts", false, true, "属于另一个用户"},
                                           Planted{"LinkToASocketOfThisUser", true, false, "是一个链接"}),
                         [](const ::testing::TestParamInfo<Planted>& info) { return std::string(info.param.name); });

// Without VELLOMAR_OFFICE_PIPE every export asks its office for a pipe of a new name: the
// user's id and 128 random bits, nothing another account could make in advance. Used once, the
// name leaves nothing behind, not even when the office has to be killed with its socket open.
TEST(FreshPipe, EachExportNamesAPipeNoOneCouldHaveGuessedAndLeavesNoSocket) {
    OfficeSandbox sandbox;
    qunsetenv("VELLOMAR_OFFICE_PIPE");
    const QByteArray names = QFile::encodeName(sandbox.folder(QStringLiteral("office")) + "/names");
    // Each office notes the name it is asked to accept on.
    const QByteArray noteName =
        "name=$(printf '%s\\n' \"$@\" | sed -n 's/^--accept=pipe,name=\\([^;]*\\);urp;$/\\1/p')\n"
        "echo \"$name\" >> '" +
        names + "'\n";
    const QByteArray offices[] = {
        noteName + "exit 1",
        // Opens its pipe and never answers: killed at the connect limit, its socket left.
        noteName +
            "exec perl -MIO::Socket::UNIX -e '$s = IO::Socket::UNIX->new(Type =>"
            " SOCK_STREAM(), Local => shift, Listen => 1) or die; sleep 300'"
            " \"/tmp/OSL_PIPE_$(id -u)_$name\"",
    };
    OfficeWordExporter::Limits limits;
    limits.connectSeconds = 2;
    const QString target = sandbox.folder(QStringLiteral("out")) + "/索引.Doc";
    int n = 0;
    for (const QByteArray& office : offices) {
        qputenv("VELLOMAR_SOFFICE", QFile::encodeName(sandbox.script(QStringLiteral("soffice%1").arg(n++), office)));
        for (int i = 0; i < 2; ++i)
            EXPECT_FALSE(OfficeWordExporter(QStringLiteral(VELLOMAR_OFFICE_HELPER), limits)
                             .SaveAsWordDocument(target, someLines()));
    }

    QFile f(QFile::decodeName(names));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList used = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(used.size(), 4);
    EXPECT_EQ(QSet<QString>(used.begin(), used.end()).size(), 4) << used.join(' ').toStdString();
    const QRegularExpression shape(QStringLiteral("^vellomar_office_%1_[0-9a-f]{32}$").arg(getuid()));
    for (const QString& name : used) {
        EXPECT_TRUE(shape.match(name).hasMatch()) << name.toStdString();
        EXPECT_FALSE(QFileInfo::exists(socketOf(name))) << "the socket of " << name.toStdString() << " was left behind";
    }
    EXPECT_TRUE(sandbox.waitForNoLeftovers(5000).empty());
}

}  // namespace
