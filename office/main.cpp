// vellomar-office TARGET < lines
// Writes the lines read from standard input (UTF-8, each ended by a NUL byte) into a new Word
// 97 document at TARGET through a LibreOffice reached over UNO. What it reads, prints and
// ends with is the protocol in protocol/OfficeProtocol.h.
#include "ExportGuard.h"
#include "HelperOptions.h"
#include "OfficeConnection.h"
#include "OfficeProtocol.h"
#include "PipeSocket.h"
#include "UnoText.h"
#include "WordDocumentWriter.h"

#include <algorithm>
#include <chrono>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/uno/Exception.hpp>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

using namespace css;
using office_protocol::ExitCode;
using office_protocol::ExitStatusOf;

namespace {
std::string g_connectLimitText;

// The window ends the helper with SIGTERM when its time limit passes. An office the helper
// started is useless then and would linger headless and invisible: take it down too, and put
// back what it wrote, or a half document and its lock would stay under the target's name.
extern "C" void onStop(int) {
    OfficeProcess::killRunning();
    pipe_socket::removeStale();
    export_guard::restore();
    export_guard::release();
    _exit(ExitStatusOf(ExitCode::Stopped));
}

// An office that has opened its pipe but does not answer keeps the helper waiting inside the
// UNO bridge, where the connect loop cannot see its own time limit pass.
extern "C" void onConnectLimit(int) {
    ssize_t ignored = write(STDERR_FILENO, g_connectLimitText.data(), g_connectLimitText.size());
    (void)ignored;
    OfficeProcess::killRunning();
    pipe_socket::removeStale();
    export_guard::restore();
    export_guard::release();
    _exit(ExitStatusOf(ExitCode::NotReachable));
}

void setTimer(double seconds) {
    itimerval t{};
    t.it_value.tv_sec = static_cast<time_t>(seconds);
    t.it_value.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(t.it_value.tv_sec)) * 1e6);
    setitimer(ITIMER_REAL, &t, nullptr);
}

// Every end of the helper after the guard is set up: the target as it was unless the export
// is done, and the watcher told that the helper has seen to it.
int finish(ExitCode code) {
    if (code == ExitCode::Done)
        export_guard::keep();
    else
        export_guard::restore();
    export_guard::release();
    return ExitStatusOf(code);
}

// A pipe named afresh for this run ends with it. An office that stays (the user's own, which
// took the start request over, or one still holding other documents) is asked to close it;
// the socket of one that ended or was killed is removed if it is still there.
void closeFreshPipe(const HelperOptions& options, bool officeStays) {
    if (options.pipeGiven) return;
    if (officeStays)
        OfficeProcess::closePipe(options.soffice, options.pipeName, options.profileDir, 10);
    else
        pipe_socket::removeStale();
}

std::string readInput() {
    std::string data((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    // The office makes a paragraph of each "\r"-ended piece.
    std::replace(data.begin(), data.end(), office_protocol::LineEnd, '\r');
    return data;
}

class StepClock {
public:
    explicit StepClock(bool on) : on_(on), last_(std::chrono::steady_clock::now()) {}
    void operator()(const char* step) {
        if (!on_) return;
        auto now = std::chrono::steady_clock::now();
        std::fprintf(stderr, "timing: %-20s %8.3f s\n", step, std::chrono::duration<double>(now - last_).count());
        last_ = now;
    }

private:
    bool on_;
    std::chrono::steady_clock::time_point last_;
};
}  // namespace

int main(int argc, char** argv) {
    HelperOptions options;
    std::string error;
    if (!HelperOptions::parse(argc, argv, options, error)) {
        std::cerr << error << '\n';
        return ExitStatusOf(ExitCode::Usage);
    }
    const std::string lockFile = office_protocol::LockFileOf(options.target);
    std::signal(SIGPIPE, SIG_IGN);
    if (!export_guard::prepare(options.target, error)) {
        std::cerr << error << '\n';
        return ExitStatusOf(ExitCode::ExportFailed);
    }
    if (!options.pipeGiven) pipe_socket::noteFresh(pipe_socket::pathOf(options.pipeName));
    export_guard::watch();
    g_connectLimitText =
        "no office answered on pipe " + options.pipeName + " within " + std::to_string(options.connectSeconds) + " s\n";
    std::signal(SIGTERM, onStop);
    std::signal(SIGINT, onStop);
    std::signal(SIGHUP, onStop);
    std::signal(SIGALRM, onConnectLimit);
    std::ios::sync_with_stdio(false);

    StepClock clock(options.timing);
    const rtl::OUString text = toOUString(readInput());
    clock("read input");

    OfficeConnection connection(options);
    // The connect loop keeps to the limit itself; this is for a call that never returns.
    setTimer(options.connectSeconds + 1);
    auto context = connection.connect(error);
    setTimer(0);
    if (!context.is()) {
        std::cerr << error << '\n';
        closeFreshPipe(options, false);
        return finish(connection.pipeRefused() ? ExitCode::UnsafePipe : ExitCode::NotReachable);
    }
    clock("connected");
    std::fwrite(office_protocol::ConnectedLine.data(), 1, office_protocol::ConnectedLine.size(), stdout);
    std::fflush(stdout);

    OfficeProcess& started = connection.startedOffice();
    WordDocumentWriter writer(context, options.windowed, [&clock](const char* step) { clock(step); });
    ExitCode code = ExitCode::Done;
    bool officeLost = false;
    try {
        writer.write(fileUrl(options.target), text);
    } catch (const lang::DisposedException& e) {
        officeLost = true;
        // The bridge goes down with the office: its own words ("Binary URP bridge disposed")
        // would not tell the user what happened.
        std::cerr << "LibreOffice在导出过程中意外退出，Word文件未保存（" << toUtf8(e.Message) << "）\n";
        code = ExitCode::ExportFailed;
    } catch (const uno::Exception& e) {
        std::string message = toUtf8(e.Message);
        std::cerr << (message.empty() ? std::string("the office failed to write the document") : message) << '\n';
        code = ExitCode::ExportFailed;
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        code = ExitCode::ExportFailed;
    }
    context.clear();
    // The office's text for a locked target ("impl_store ... failed: 0x507") does not say why.
    // A lock that was there before and is still as it was belongs to another office.
    if (code == ExitCode::ExportFailed && export_guard::lockedBeforehand())
        std::cerr << "目标文件已被锁定：它在另一个LibreOffice中打开着；若没有，锁文件是LibreOffice"
                     "异常退出时留下的，可以删除："
                  << lockFile << '\n';

    bool officeStays = false;
    if (started.started()) {
        // The launcher of an office the helper started lives as long as the office; one that
        // has ended with 0 by now handed the start over to an office the user runs.
        const bool handedOver = started.exited() && started.exitStatus() == 0;
        if (writer.quitRequested()) {
            if (!started.waitForExit(30)) started.kill();
            clock("office ended");
        } else if (code != ExitCode::Done) {
            started.kill();
            officeStays = handedOver && !officeLost;
        } else {
            started.detach();
            officeStays = true;
        }
    }
    closeFreshPipe(options, officeStays);
    return finish(code);
}
