/*
 * Runs the application object and returns 0 whatever InitInstance does.
 */
#include "ui/converter_app.h"

int main(int argc, char** argv) {
    CConverterApp theApp(argc, argv);
    theApp.InitInstance();
    return 0;
}
