#pragma once
#include "OfficeProcess.h"

#include <com/sun/star/uno/XComponentContext.hpp>
#include <string>

struct HelperOptions;

// The first part of the export: reach an office through the UNO pipe. An office that listens
// on a pipe named by VELLOMAR_OFFICE_PIPE first; otherwise soffice is started accepting on
// that pipe (a LibreOffice the user runs with the same profile takes the request over and
// opens the pipe itself) and the pipe is polled until the time limit. The pipe's socket is
// checked before each connect: one that is not this user's own is never connected to, and
// the connect ends at once with pipeRefused().
class OfficeConnection {
public:
    explicit OfficeConnection(const HelperOptions& options);

    // The office's component context, or an empty reference with `error` set.
    css::uno::Reference<css::uno::XComponentContext> connect(std::string& error);

    // The office this helper started, if any (it is reaped or killed by the caller).
    OfficeProcess& startedOffice() { return process_; }

    // The last connect failed because the pipe's socket is not safe to use (the error says
    // why, in words for the user).
    bool pipeRefused() const { return refused_; }

private:
    // The office's context, or empty; an unsafe socket sets refused_ and `problem`.
    css::uno::Reference<css::uno::XComponentContext> tryResolve(std::string& problem);

    const HelperOptions& options_;
    const std::string socketPath_;
    bool refused_ = false;
    css::uno::Reference<css::uno::XComponentContext> local_;
    OfficeProcess process_;
};
