#include "AppSetup.h"
#include "OfficeWordExporter.h"
#include "MainWindow.h"

#include <QApplication>
#include <clocale>
#include <memory>

int main(int argc, char* argv[]) {
    // The locale's character set decodes Readme.txt and encodes saved files.
    std::setlocale(LC_ALL, "");
    QApplication app(argc, argv);
    ConfigureApplication(app);
    // The Word export runs the office helper: the installed one, or the one beside the program
    // in the build tree.
    MainWindow mainWindow(nullptr, std::make_unique<OfficeWordExporter>());
    mainWindow.show();
    return app.exec();
}
