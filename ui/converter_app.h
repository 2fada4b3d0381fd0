// The application object: runs the main dialog modally; the program ends when
// the dialog has closed, at once when a stopped run has not yet ended.
#pragma once

#include <QApplication>

class CConverterApp : public QApplication {
    Q_OBJECT
public:
    CConverterApp(int& argc, char** argv);

    // Runs the dialog; returns false, as there is nothing to do after it.
    bool InitInstance();
};
