#pragma once
// What every Tavrel program does once its QApplication exists: the reading style and palette
// (ReadingStyle.h), and Qt's own Japanese texts for its standard dialogs (the file dialog's buttons,
// labels and columns), and combo boxes named by their labels for screen readers.

namespace tv::ui {

void prepareApplication();

// Loads Qt's Japanese translation of its own texts; false when it is not installed.
bool installQtTranslations();

} // namespace tv::ui
