#include "ui/gui_thread_host.h"

#include <QMetaObject>
#include <QThread>

CGuiThreadHost::CGuiThreadHost(QObject* context, IProgressHost& target)
    : m_context(context), m_target(target) {}

template <typename Call>
void CGuiThreadHost::RunOnContextThread(Call call) {
    if (m_context->thread() == QThread::currentThread()) {
        call();
        return;
    }
    // Blocks this (worker) thread until the context's thread has run the call.
    QMetaObject::invokeMethod(m_context, call, Qt::BlockingQueuedConnection);
}

void CGuiThreadHost::ShowTotal(int32_t n) {
    RunOnContextThread([this, n] { m_target.ShowTotal(n); });
}

void CGuiThreadHost::ShowTransferred(int32_t n) {
    RunOnContextThread([this, n] { m_target.ShowTransferred(n); });
}

void CGuiThreadHost::ShowSucceeded(int32_t n) {
    RunOnContextThread([this, n] { m_target.ShowSucceeded(n); });
}

void CGuiThreadHost::ShowFailed(int32_t n) {
    RunOnContextThread([this, n] { m_target.ShowFailed(n); });
}

void CGuiThreadHost::AddErrorImage(const std::string& text, const std::string& reason) {
    RunOnContextThread([this, &text, &reason] { m_target.AddErrorImage(text, reason); });
}

void CGuiThreadHost::EnableConvert() {
    RunOnContextThread([this] { m_target.EnableConvert(); });
}

void CGuiThreadHost::ShowMessage(const std::string& text, const std::string& caption,
                                 MessageIcon icon) {
    RunOnContextThread(
        [this, &text, &caption, icon] { m_target.ShowMessage(text, caption, icon); });
}
