#include "OfficeConnection.h"

#include "HelperOptions.h"
#include "PipeSocket.h"
#include "UnoText.h"

#include <chrono>
#include <cstdlib>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <thread>

using namespace css;

OfficeConnection::OfficeConnection(const HelperOptions& options)
    : options_(options), socketPath_(pipe_socket::pathOf(options.pipeName)) {}

uno::Reference<uno::XComponentContext> OfficeConnection::tryResolve(std::string& problem) {
    // Nothing under the name: no connect either, or a socket made in the meantime would be
    // used unchecked.
    switch (pipe_socket::check(socketPath_, problem)) {
    case pipe_socket::State::Absent: return {};
    case pipe_socket::State::Unsafe: refused_ = true; return {};
    case pipe_socket::State::Own: break;
    }
    auto resolver = bridge::UnoUrlResolver::create(local_);
    rtl::OUString url = "uno:pipe,name=" + toOUString(options_.pipeName) + ";urp;StarOffice.ComponentContext";
    try {
        return uno::Reference<uno::XComponentContext>(resolver->resolve(url), uno::UNO_QUERY);
    } catch (const connection::NoConnectException&) {
        return {};
    }
}

uno::Reference<uno::XComponentContext> OfficeConnection::connect(std::string& error) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double>(options_.connectSeconds);
    try {
        // The local side only needs the bridge and the resolver; it is bootstrapped from the
        // office's own installation, never started as an office (cppu::bootstrap would retry
        // for ever when no office can start).
        // fundamentalrc names the office's API types beside the basic ones of unorc; the
        // bridge needs both to speak to Writer.
        setenv("URE_BOOTSTRAP", "vnd.sun.star.pathname:" VELLOMAR_LO_PROGRAM_DIR "/fundamentalrc", 1);
        local_ = cppu::defaultBootstrap_InitialComponentContext("file://" VELLOMAR_LO_PROGRAM_DIR "/unorc");
        // A fresh name has no office on it yet.
        if (options_.pipeGiven) {
            if (auto ctx = tryResolve(error); ctx.is() || refused_) return ctx;
        }
        if (!process_.start(options_.soffice, options_.pipeName, options_.profileDir, error)) return {};
        while (Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            // A launcher that handed the request to a running office ends with 0 and the
            // pipe appears shortly; any other end means no office is coming.
            bool launcherGone = process_.exited();
            if (auto ctx = tryResolve(error); ctx.is()) return ctx;
            if (refused_) break;  // the office cannot open its pipe either: someone holds the name
            if (launcherGone && process_.exitStatus() != 0) {
                error = options_.soffice + " ended with status " + std::to_string(process_.exitStatus()) +
                        " before it answered";
                return {};
            }
        }
        if (!refused_)
            error = "no office answered on pipe " + options_.pipeName + " within " +
                    std::to_string(options_.connectSeconds) + " s";
    } catch (const uno::Exception& e) {
        error = "cannot reach an office: " + toUtf8(e.Message);
    }
    process_.kill();
    return {};
}
