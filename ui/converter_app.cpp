#include "ui/converter_app.h"

#include "ui/converter_dlg.h"

CConverterApp::CConverterApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName("image-converter");
    setDesktopFileName("image-converter");
}

bool CConverterApp::InitInstance() {
    CConverterDlg dialog;
    setWindowIcon(dialog.windowIcon());
    dialog.exec();
    return false;
}
