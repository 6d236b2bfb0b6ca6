#pragma once

#include <QString>

namespace Quillary {

class MainWindow;
struct ModelSet;

// The program's start-up, step by step, so that each step can also run under
// a test's own application object.
class Startup
{
public:
    // Opens the log file, the database and the tag engine in the program's
    // folder, then builds the shared models (the installed fonts start loading).
    // Throws what the database library and the tag engine throw.
    static ModelSet *prepare();
    // The widget style of the program.
    static void setStyle();
    // Builds and shows the main window over the models.
    static MainWindow *openMainWindow(ModelSet *models);
    // The whole program: resources, application object, the steps above and
    // the event loop. A failure during start-up is reported and ends the
    // program with exit status 1.
    static int run(int &argc, char **argv);

    static QString logFilePath();
    static QString databaseFilePath();
};

} // namespace Quillary
