#include "OfficeWordExporter.h"

#include "AppError.h"
#include "OfficeHelperPath.h"
#include "OfficeProtocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

namespace {
QByteArray encodeLines(const IndexList& lines) {
    QByteArray data;
    for (qsizetype i = 0; i < lines.count(); ++i) {
        data += lines.at(i).toUtf8();
        data += office_protocol::LineEnd;
    }
    return data;
}

void stopHelper(QProcess& helper) {
    // SIGTERM lets the helper take down an office it started; SIGKILL if it does not go.
    helper.terminate();
    if (!helper.waitForFinished(5000)) {
        helper.kill();
        helper.waitForFinished(5000);
    }
}

QString errorText(QProcess& helper, const QString& fallback) {
    QString text = QString::fromUtf8(helper.readAllStandardError()).trimmed();
    return text.isEmpty() ? fallback : text;
}

QString defaultHelperPath() {
    QString dir = QCoreApplication::instance()
                      ? QCoreApplication::applicationDirPath()
                      : QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).path();
    return OfficeHelperPath(dir);
}
}  // namespace

OfficeWordExporter::OfficeWordExporter(QString helperPath) : OfficeWordExporter(std::move(helperPath), Limits()) {}

OfficeWordExporter::OfficeWordExporter(QString helperPath, Limits limits)
    : helperPath_(helperPath.isEmpty() ? defaultHelperPath() : std::move(helperPath)), limits_(limits) {}

bool OfficeWordExporter::SaveAsWordDocument(const QString& fileName, const IndexList& lines) {
    using office_protocol::ExitCode;
    // What ended the wait for the helper: its own end or one of the window's reasons.
    enum class Wake { Waiting, Finished, NotStarted, Stop, ConnectLimit, ExportLimit };
    Wake wake = Wake::Waiting;
    bool connected = false;
    QByteArray output;

    // The helper is watched through its signals, on whatever thread the export runs on (the
    // window's worker): the loop sleeps until the helper starts, writes, ends, or a limit or
    // the stop flag's check comes round.
    QEventLoop loop;
    QTimer limit;  // one phase at a time: starting, then connecting, then exporting
    limit.setSingleShot(true);
    QTimer stopCheck;
    stopCheck.setInterval(100);
    QProcess helper;
    auto wakeWith = [&](Wake w) {
        if (wake != Wake::Waiting) return;
        wake = w;
        loop.quit();
    };

    // The helper polls the office for connectSeconds itself and then answers "not reachable";
    // the connect limit only catches a helper that hangs before.
    const int connectLimit = limits_.connectSeconds + limits_.helperStartSeconds;
    const auto exportLimit = std::chrono::milliseconds(static_cast<qint64>(
        limits_.exportSeconds * 1000.0 + limits_.exportMsPerLine * static_cast<double>(lines.count())));
    const auto inTimer = [](std::chrono::milliseconds ms) {
        return static_cast<int>(std::min<qint64>(ms.count(), std::numeric_limits<int>::max()));
    };

    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        wakeWith(helper.state() == QProcess::Starting ? Wake::NotStarted
                 : connected                          ? Wake::ExportLimit
                                                      : Wake::ConnectLimit);
    });
    QObject::connect(&stopCheck, &QTimer::timeout, &loop, [&] {
        if (stopRequested()) wakeWith(Wake::Stop);
    });
    QObject::connect(&helper, &QProcess::started, &loop, [&] {
        helper.write(encodeLines(lines));
        helper.closeWriteChannel();
        limit.start(std::chrono::seconds{connectLimit});
        stopCheck.start();
    });
    QObject::connect(&helper, &QProcess::readyReadStandardOutput, &loop, [&] {
        output += helper.readAllStandardOutput();
        if (!connected && output.contains(QByteArrayView(office_protocol::ConnectedLine.data(),
                                                         qsizetype(office_protocol::ConnectedLine.size())))) {
            connected = true;
            limit.start(inTimer(exportLimit));
        }
    });
    QObject::connect(&helper, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        // No helper (built without the office SDK, or not installed): no office to drive.
        if (error == QProcess::FailedToStart) wakeWith(Wake::NotStarted);
    });
    QObject::connect(&helper, &QProcess::finished, &loop, [&] { wakeWith(Wake::Finished); });

    helper.setProgram(helperPath_);
    helper.setArguments({QString::fromLatin1(office_protocol::ConnectTimeoutOption.data(),
                                             office_protocol::ConnectTimeoutOption.size()) +
                             QString::number(limits_.connectSeconds),
                         QFileInfo(fileName).absoluteFilePath()});
    limit.start(std::chrono::seconds{30});
    helper.start();
    if (wake == Wake::Waiting) loop.exec();
    limit.stop();
    stopCheck.stop();

    switch (wake) {
    case Wake::Waiting:
    case Wake::Finished: break;
    case Wake::NotStarted:
        helper.kill();
        helper.waitForFinished(5000);
        return false;
    case Wake::Stop:
        // The helper's own stop path: it ends the office it started and puts the target's
        // folder back as it was.
        stopHelper(helper);
        throw SaveStopped();
    case Wake::ConnectLimit:
        stopHelper(helper);
        throw AppError(QStringLiteral("LibreOffice在%1秒内没有响应，Word文件导出已停止").arg(connectLimit));
    case Wake::ExportLimit:
        stopHelper(helper);
        throw AppError(QStringLiteral("Word文件导出在%1秒内没有完成，已停止")
                           .arg(std::chrono::duration_cast<std::chrono::seconds>(exportLimit).count()));
    }

    // A helper killed from outside (or crashed) says nothing; what it had written is put back
    // by the watcher it leaves behind.
    if (helper.exitStatus() == QProcess::CrashExit)
        throw AppError(errorText(
            helper, QStringLiteral("vellomar-office意外终止（信号%1），Word文件未保存").arg(helper.exitCode())));
    switch (office_protocol::ExitCodeOf(helper.exitCode()).value_or(ExitCode::ExportFailed)) {
    case ExitCode::Done: return true;
    case ExitCode::Stopped:  // told to stop by someone else than this window
        throw AppError(errorText(helper, QStringLiteral("vellomar-office被中止，Word文件未保存")));
    case ExitCode::NotReachable:
    case ExitCode::LoaderFailed:   // the UNO libraries are missing: no office installed
    case ExitCode::CannotExecute:  // the helper cannot be executed
        return false;
    case ExitCode::ExportFailed:
    case ExitCode::Usage:
    case ExitCode::UnsafePipe: break;
    }
    throw AppError(errorText(helper, QStringLiteral("vellomar-office ended with code %1").arg(helper.exitCode())));
}
