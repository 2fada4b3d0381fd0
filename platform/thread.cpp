#include "platform/thread.h"

#include <utility>

CWorkerThread::CWorkerThread(std::function<void()> body)
    : m_thread([this, body = std::move(body)] {
          body();
          m_running.store(false, std::memory_order_release);
      }) {}

CWorkerThread::~CWorkerThread() {
    Wait();
}

void CWorkerThread::Wait() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}
