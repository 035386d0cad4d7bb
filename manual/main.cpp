// docpicker: the manual viewer. Started by the user, without arguments.

#include "manual/DocpickerForm.h"
#include "platform/ui/AppSetup.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tv::ui::prepareApplication();
    auto form = tv::manual::startDocpicker(tv::createSpeechAutomation());
    if (!form)
        return 1;
    form->show();
    return app.exec();
}
