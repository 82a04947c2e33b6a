#pragma once
// What the toolkit draws itself (file dialogs, the buttons of message boxes, context menus) speaks
// Polish like the rest of the tool, whatever language the system is set to.
class QCoreApplication;

// Installs the toolkit's Polish translations in the application and makes Polish the default
// locale (the dates and sizes in file dialogs). False when the translations are not installed:
// the toolkit's own texts then stay as they are.
bool InstallPolishTranslations(QCoreApplication& app);
