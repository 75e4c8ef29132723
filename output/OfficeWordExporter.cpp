#include "OfficeWordExporter.h"

#include "../office/OfficeExitCode.h"
#include "AppError.h"
#include "OfficeHelperPath.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <utility>

namespace {
QByteArray encodeLines(const IndexList& lines)
{
    QByteArray data;
    for (qsizetype i = 0; i < lines.count(); ++i) {
        data += lines.at(i).toUtf8();
        data += '\0';
    }
    return data;
}

void stopHelper(QProcess& helper)
{
    // SIGTERM lets the helper take down an office it started; SIGKILL if it does not go.
    helper.terminate();
    if (!helper.waitForFinished(5000)) {
        helper.kill();
        helper.waitForFinished(5000);
    }
}

QString errorText(QProcess& helper, const QString& fallback)
{
    QString text = QString::fromUtf8(helper.readAllStandardError()).trimmed();
    return text.isEmpty() ? fallback : text;
}
}  // namespace

OfficeWordExporter::OfficeWordExporter(QString helperPath)
    : OfficeWordExporter(std::move(helperPath), Limits())
{
}

OfficeWordExporter::OfficeWordExporter(QString helperPath, Limits limits)
    : helperPath_(helperPath.isEmpty() ? defaultHelperPath() : std::move(helperPath)),
      limits_(limits)
{
}

QString OfficeWordExporter::defaultHelperPath()
{
    QString dir = QCoreApplication::instance()
                      ? QCoreApplication::applicationDirPath()
                      : QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).path();
    return OfficeHelperPath(dir);
}

bool OfficeWordExporter::SaveAsWordDocument(const QString& fileName, const IndexList& lines)
{
    QProcess helper;
    helper.setProgram(helperPath_);
    helper.setArguments({QStringLiteral("--connect-timeout=%1").arg(limits_.connectSeconds),
                         QFileInfo(fileName).absoluteFilePath()});
    helper.start();
    if (!helper.waitForStarted(30000)) {
        // No helper (built without the office SDK, or not installed): no office to drive.
        helper.kill();
        helper.waitForFinished(5000);
        return false;
    }
    helper.write(encodeLines(lines));
    helper.closeWriteChannel();

    // The helper polls the office for connectSeconds itself and then answers "not reachable";
    // this limit only catches a helper that hangs before.
    const int connectLimit = limits_.connectSeconds + limits_.helperStartSeconds;
    QDeadlineTimer connectDeadline(std::chrono::seconds{connectLimit});
    const auto exportLimit = std::chrono::milliseconds(
        static_cast<qint64>(limits_.exportSeconds * 1000.0
                            + limits_.exportMsPerLine * static_cast<double>(lines.count())));
    QDeadlineTimer exportDeadline(QDeadlineTimer::Forever);
    QByteArray output;
    bool connected = false;

    while (helper.state() != QProcess::NotRunning) {
        helper.waitForFinished(100);
        output += helper.readAllStandardOutput();
        if (!connected && output.contains("connected\n")) {
            connected = true;
            exportDeadline.setRemainingTime(exportLimit);
        }
        if (helper.state() == QProcess::NotRunning)
            break;
        if (stopRequested()) {
            // The helper's own stop path: it ends the office it started and puts the target's
            // folder back as it was.
            stopHelper(helper);
            throw SaveStopped();
        }
        if (!connected && connectDeadline.hasExpired()) {
            stopHelper(helper);
            throw AppError(QStringLiteral("LibreOffice在%1秒内没有响应，Word文件导出已停止")
                               .arg(connectLimit));
        }
        if (connected && exportDeadline.hasExpired()) {
            stopHelper(helper);
            throw AppError(QStringLiteral("Word文件导出在%1秒内没有完成，已停止")
                               .arg(std::chrono::duration_cast<std::chrono::seconds>(exportLimit)
                                        .count()));
        }
    }

    // A helper killed from outside (or crashed) says nothing; what it had written is put back
    // by the watcher it leaves behind.
    if (helper.exitStatus() == QProcess::CrashExit)
        throw AppError(errorText(helper, QStringLiteral("vellomar-office意外终止（信号%1），Word文件未保存")
                                             .arg(helper.exitCode())));
    switch (helper.exitCode()) {
    case office_exit::Done:
        return true;
    case office_exit::Stopped:  // told to stop by someone else than this window
        throw AppError(errorText(helper, QStringLiteral("vellomar-office被中止，Word文件未保存")));
    case office_exit::NotReachable:
    case office_exit::LoaderFailed:  // the UNO libraries are missing: no office installed
    case 126:                        // the helper cannot be executed
        return false;
    default:
        throw AppError(errorText(helper, QStringLiteral("vellomar-office ended with code %1")
                                             .arg(helper.exitCode())));
    }
}
