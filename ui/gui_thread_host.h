// A progress host that the worker thread calls: each call is carried over to
// the thread of a given QObject (the dialog's) and run there on the target
// host, and the caller waits until it has been handled. Calls made on that
// thread itself run at once. The GUI thread never waits for the worker, so
// the wait cannot deadlock while the GUI thread keeps its event loop running.
#pragma once

#include <QObject>

#include "convert/progress.h"

class CGuiThreadHost : public IProgressHost {
public:
    // `target` is called only on `context`'s thread; both must outlive every call,
    // which the owner ensures by clearing the host and letting the worker end first.
    CGuiThreadHost(QObject* context, IProgressHost& target);

    void ShowTotal(int32_t n) override;
    void ShowTransferred(int32_t n) override;
    void ShowSucceeded(int32_t n) override;
    void ShowFailed(int32_t n) override;
    void AddErrorImage(const std::string& text, const std::string& reason) override;
    void EnableConvert() override;
    void ShowMessage(const std::string& text, const std::string& caption,
                     MessageIcon icon) override;

private:
    template <typename Call>
    void RunOnContextThread(Call call);

    QObject* m_context;
    IProgressHost& m_target;
};
