/*
 * Sets up style, translation and accessible names in one call; the application object must exist
 * first, because the translator becomes its child.
 */
#include "platform/ui/AppSetup.h"

#include "platform/ui/AccessibleCombo.h"
#include "platform/ui/ReadingStyle.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace tv::ui {

bool installQtTranslations()
{
    static QTranslator* installed = nullptr;
    if (installed)
        return true;
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    // Remembered only after a successful load, so a failed call can be repeated.
    installed = translator;
    return true;
}

void prepareApplication()
{
    installReadingStyle();
    installQtTranslations();
    nameComboBoxesByLabel();
}

} // namespace tv::ui
