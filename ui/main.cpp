#include "AppSetup.h"
#include "TForm1.h"

#include <QApplication>
#include <clocale>

int main(int argc, char* argv[]) {
    // The locale's character set decodes Readme.txt and encodes saved files.
    std::setlocale(LC_ALL, "");
    QApplication app(argc, argv);
    ConfigureApplication(app);
    TForm1 Form1;
    Form1.show();
    return app.exec();
}
