#include "ui/converter_app.h"

#include <cstdlib>

#include "platform/result_file.h"
#include "ui/converter_dlg.h"

CConverterApp::CConverterApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName("image-converter");
    setDesktopFileName("image-converter");
}

bool CConverterApp::InitInstance() {
    CConverterDlg dialog;
    setWindowIcon(dialog.windowIcon());
    dialog.exec();
    if (IsConversionRunning()) {
        // Closed during a run: the stopped worker may stay inside a large image
        // for a while yet. Its unfinished result is dropped and the program
        // ends now; a temporary file it makes after this is removed by the next
        // run in that folder.
        RemovePendingTemporaryFiles();
        std::_Exit(0);
    }
    return false;
}
