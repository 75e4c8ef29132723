// One QApplication for a whole window test program, offscreen, added to the programs that
// vellomar_add_test makes with APPLICATION Widgets.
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
        config_.flush();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config_.fileName()));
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

[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace
