#include "WordDocumentWriter.h"

#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/configuration/theDefaultProvider.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/document/XUndoManager.hpp>
#include <com/sun/star/document/XUndoManagerSupplier.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XLoadable.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/util/XChangesBatch.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <utility>

using namespace css;

namespace {
beans::PropertyValue property(const char* name, const uno::Any& value) {
    beans::PropertyValue p;
    p.Name = rtl::OUString::createFromAscii(name);
    p.Value = value;
    return p;
}

uno::Reference<beans::XPropertySet> configNode(const uno::Reference<lang::XMultiServiceFactory>& provider,
                                               const char* path) {
    beans::NamedValue node("nodepath", uno::Any(rtl::OUString::createFromAscii(path)));
    uno::Any arg(node);
    return uno::Reference<beans::XPropertySet>(
        provider->createInstanceWithArguments("com.sun.star.configuration.ConfigurationUpdateAccess",
                                              uno::Sequence<uno::Any>(&arg, 1)),
        uno::UNO_QUERY_THROW);
}

void commit(const uno::Reference<beans::XPropertySet>& node) {
    uno::Reference<util::XChangesBatch>(node, uno::UNO_QUERY_THROW)->commitChanges();
}

void setConfig(const uno::Reference<lang::XMultiServiceFactory>& provider, const char* path, const char* name,
               bool value) {
    auto node = configNode(provider, path);
    node->setPropertyValue(rtl::OUString::createFromAscii(name), uno::Any(value));
    commit(node);
}

// An office that only ever runs headless never opens a window, and so never notes that the
// first start of its version is over: each later start redoes that work (5 to 10 s here
// instead of under one). Note it as the office does when its first window opens.
void noteVersionSeen(const uno::Reference<lang::XMultiServiceFactory>& provider) {
    auto product = configNode(provider, "/org.openoffice.Setup/Product");
    rtl::OUString seen, version;
    product->getPropertyValue("ooSetupLastVersion") >>= seen;
    product->getPropertyValue("ooSetupVersion") >>= version;
    if (seen.isEmpty() && !version.isEmpty()) {
        product->setPropertyValue("ooSetupLastVersion", uno::Any(version));
        commit(product);
    }
}
}  // namespace

WordDocumentWriter::WordDocumentWriter(uno::Reference<uno::XComponentContext> context, bool windowed,
                                       std::function<void(const char*)> note)
    : context_(std::move(context)), note_(std::move(note)), windowed_(windowed) {}

void WordDocumentWriter::turnOffAutoChecks() {
    auto provider = configuration::theDefaultProvider::get(context_);
    setConfig(provider, "/org.openoffice.Office.Linguistic/SpellChecking", "IsSpellAuto", false);
    setConfig(provider, "/org.openoffice.Office.Linguistic/GrammarChecking", "IsAutoCheck", false);
    try {
        noteVersionSeen(provider);
    } catch (const uno::Exception&) {
        // Only a matter of speed for the next start.
    }
}

bool WordDocumentWriter::write(const rtl::OUString& targetUrl, const rtl::OUString& text) {
    try {
        turnOffAutoChecks();
        note_("auto checks off");
        desktop_ = frame::Desktop::create(context_);
        // The document made here is the one used: the order of the desktop's components is
        // not something to rely on.
        createDocument();
        note_("new document");
        uno::Reference<frame::XStorable> storable(document_, uno::UNO_QUERY_THROW);
        const beans::PropertyValue args[] = {property("FilterName", uno::Any(rtl::OUString("MS Word 97"))),
                                             property("Overwrite", uno::Any(true))};
        storable->storeAsURL(targetUrl, uno::Sequence<beans::PropertyValue>(args, 2));
        note_("first store");
        insertText(text);
        note_("insert");
        storable->store();
        note_("store");
        closeDocument();
        note_("close");
    } catch (...) {
        try {
            closeDocument();
        } catch (...) {
        }
        try {
            quitWhenIdle();
        } catch (...) {
        }
        throw;
    }
    bool quit = quitWhenIdle();
    note_("components counted");
    return quit;
}

void WordDocumentWriter::insertText(const rtl::OUString& text) {
    uno::Reference<text::XText> body = uno::Reference<text::XTextDocument>(document_, uno::UNO_QUERY_THROW)->getText();
    if (windowed_) {
        body->insertString(body->getEnd(), text, false);
        return;
    }
    // One insert; every "\r" in it starts a paragraph. Nobody can undo in a document that is
    // closed right after, so the undo actions (one per paragraph) are not recorded.
    auto undo = uno::Reference<document::XUndoManagerSupplier>(document_, uno::UNO_QUERY_THROW)->getUndoManager();
    undo->lock();
    try {
        body->insertString(body->getEnd(), text, false);
    } catch (...) {
        undo->unlock();
        throw;
    }
    undo->unlock();
}

void WordDocumentWriter::createDocument() {
    if (windowed_) {
        document_ = desktop_->loadComponentFromURL("private:factory/swriter", "_blank", 0,
                                                   uno::Sequence<beans::PropertyValue>());
    } else {
        // A Writer document without a window has no page layout; with one, the layout grows
        // with every inserted paragraph and makes the insert quadratic (100,000 lines: ~10 s
        // here against minutes). The text and its paragraphs are the same.
        document_.set(
            context_->getServiceManager()->createInstanceWithContext("com.sun.star.text.TextDocument", context_),
            uno::UNO_QUERY_THROW);
        uno::Reference<frame::XLoadable>(document_, uno::UNO_QUERY_THROW)->initNew();
    }
    if (!document_.is()) throw uno::RuntimeException("the office did not create a Writer document");
}

void WordDocumentWriter::closeDocument() {
    if (!document_.is()) return;
    auto doc = std::exchange(document_, {});
    uno::Reference<util::XCloseable> closeable(doc, uno::UNO_QUERY);
    if (closeable.is())
        closeable->close(true);
    else
        doc->dispose();
}

bool WordDocumentWriter::quitWhenIdle() {
    if (!desktop_.is()) desktop_ = frame::Desktop::create(context_);
    int count = 0;
    auto components = desktop_->getComponents()->createEnumeration();
    while (components->hasMoreElements()) {
        components->nextElement();
        ++count;
    }
    if (count > 0) return false;
    quitRequested_ = true;
    try {
        desktop_->terminate();
    } catch (const uno::RuntimeException&) {
        // The bridge goes down with the office; that is an expected end of the call.
    }
    return true;
}
