#pragma once
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <functional>
#include <rtl/ustring.hxx>

// The export once an office is reached, in this order: auto spell and grammar checks off, a new
// Writer document, saved at once as a Word 97 document, the text put in, saved again and
// closed; then the office is left running when it still holds components, and told to quit
// when it holds none. Every failure is thrown as a UNO exception after the new document has
// been closed, so that an office that goes on running never keeps it open.
class WordDocumentWriter {
public:
    // `windowed`: make the document in a window of the office and fill it with a plain insert,
    // the slow way, kept for measurements. `note` receives the name of each finished step.
    WordDocumentWriter(css::uno::Reference<css::uno::XComponentContext> context, bool windowed,
                       std::function<void(const char*)> note);

    // `text` holds the lines, each followed by "\r" (one paragraph each).
    // Returns true when the office, holding nothing else, was told to quit.
    bool write(const rtl::OUString& targetUrl, const rtl::OUString& text);
    // Whether the office was told to quit, on the error paths too.
    bool quitRequested() const { return quitRequested_; }

private:
    void turnOffAutoChecks();
    void createDocument();
    void insertText(const rtl::OUString& text);
    void closeDocument();
    bool quitWhenIdle();

    css::uno::Reference<css::uno::XComponentContext> context_;
    css::uno::Reference<css::frame::XDesktop2> desktop_;
    css::uno::Reference<css::lang::XComponent> document_;
    std::function<void(const char*)> note_;
    bool windowed_;
    bool quitRequested_ = false;
};
