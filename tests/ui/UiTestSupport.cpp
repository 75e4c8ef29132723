/*
 * Gives the UI tests one shared QApplication, created before the first test and deleted after the
 * last, and a dialog service that records requests and answers at once, so no test waits for a
 * user.
 */
#include "UiTestSupport.h"
#include "AppSetup.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryFile>
#include <clocale>
#include <gtest/gtest.h>

namespace {

class QtApplicationEnvironment : public testing::Environment {
public:
    void SetUp() override {
        std::setlocale(LC_ALL, "");
        // Offscreen, on a screen larger than the default 800 x 600 so the 862-wide window and
        // its maximised state fit.
        config_.open();
        config_.write(R"({"screens": [{"name": "Test", "x": 0, "y": 0, "width": 1600, "height": 1000,
                          "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        // QFile buffers writes, and the platform plugin opens this file by name when the
        // QApplication is built, so the bytes must be on disk by then.
        config_.flush();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config_.fileName()));
        // QApplication keeps references to argc and argv, so they must outlive this function.
        static int argc = 1;
        static char name[] = "ui_tests";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
        ConfigureApplication(*app_);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    QApplication* app_ = nullptr;
    QTemporaryFile config_;
};

// googletest owns and deletes the object; the variable exists only so that the call runs during
// static initialisation.
[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace

std::optional<QString> FakeDialogs::chooseFolder(QWidget*, const QString& start) {
    folderStarts << start;
    return folderAnswer;
}

std::optional<QString> FakeDialogs::chooseSaveFile(QWidget*, const SaveDialogSettings& settings) {
    saveRequests.push_back(settings);
    return saveAnswer;
}

void FakeDialogs::showMessageBox(QWidget*, const QString& title, const QString& text, MessageIcon icon) {
    const QCursor* cursor = QApplication::overrideCursor();
    boxes.push_back({title, text, icon, cursor && cursor->shape() == Qt::WaitCursor});
}

int FakeDialogs::execModal(QDialog& dialog) {
    ++modals;
    if (onModal) onModal(dialog);
    return QDialog::Accepted;
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}
