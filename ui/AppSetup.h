#pragma once
#include <QString>

class QApplication;
class QCoreApplication;

// The application's title: window caption, message-box titles.
QString ApplicationTitle();

// Name, title and fonts shared by the program and by anything else that shows its windows
// (the screenshot tool). "宋体" does not exist on Linux; it and "SimSun" are mapped onto
// installed CJK serif fonts so Chinese never shows as boxes.
void ConfigureApplication(QApplication& app);

// Qt's own texts (the folder and save choosers, an edit's context menu) in Chinese like the
// rest of the program, whatever the user's locale: Qt's Chinese catalogue from `folder`.
// Replaces what an earlier call installed. False when the catalogue cannot be loaded; Qt then
// speaks English and nothing else changes.
bool LoadQtTranslations(QCoreApplication& app, const QString& folder);

// Registers the UI library's resources (the program's picture). A static library must do
// this itself, as nothing else references them; calling it again does nothing.
void InitUiResources();
