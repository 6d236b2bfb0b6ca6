/*
 * Hands the command line to Startup::run and returns its result as the program's exit code.
 */
#include "app/ui/startup.h"

int main(int argc, char *argv[])
{
    return Quillary::Startup::run(argc, argv);
}
