#pragma once
#include "OfficeProcess.h"

#include <com/sun/star/uno/XComponentContext.hpp>
#include <string>

struct HelperOptions;

// The first part of the export: reach an office through the UNO pipe. First one that listens
// on it; otherwise soffice is started accepting on that pipe (a LibreOffice the user runs with
// the same profile takes the request over and opens the pipe itself) and the pipe is polled
// until the time limit.
class OfficeConnection {
public:
    explicit OfficeConnection(const HelperOptions& options);

    // The office's component context, or an empty reference with `error` set.
    css::uno::Reference<css::uno::XComponentContext> connect(std::string& error);

    // The office this helper started, if any (it is reaped or killed by the caller).
    OfficeProcess& startedOffice() { return process_; }

private:
    css::uno::Reference<css::uno::XComponentContext> tryResolve();

    const HelperOptions& options_;
    css::uno::Reference<css::uno::XComponentContext> local_;
    OfficeProcess process_;
};
