#include "AppSetup.h"
#include "OfficeWordExporter.h"
#include "TForm1.h"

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
    TForm1 Form1(nullptr, std::make_unique<OfficeWordExporter>());
    Form1.show();
    return app.exec();
}
