#include "common/terminationsignals.h"

#include "common/failure.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>

#include <windows.h>

#include <atomic>

namespace ormelin {

namespace {

// What runs the handler in the event loop, and says when it has run.
struct Termination
{
    QPointer<QObject> owner;
    std::function<void()> handler;
    HANDLE done = nullptr; // manual-reset: set once the handler has run
    std::atomic<bool> sessionEnding { false }; // the end is handled once, however it is told
};

Termination g_termination;

void runHandler()
{
    if (!g_termination.owner)
        return;
    guarded(g_termination.handler);
    ::SetEvent(g_termination.done);
}

// Called by Windows on a thread of its own. Windows ends the process when this returns from a
// closed console, a logoff or a shutdown, so it waits for the handler to have run, within the
// time Windows gives (5 s for a closed console, more at a shutdown).
BOOL WINAPI onConsoleControl(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    QObject *owner = g_termination.owner.data();
    if (!owner)
        return FALSE;
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        QMetaObject::invokeMethod(owner, &runHandler, Qt::QueuedConnection);
        return TRUE;
    }
    if (!g_termination.sessionEnding.exchange(true))
        QMetaObject::invokeMethod(owner, &runHandler, Qt::QueuedConnection);
    ::WaitForSingleObject(g_termination.done, 4500);
    return TRUE;
}

// The end of the session reaches a window program as messages to its windows: the handler runs
// when Windows says the session ends, before the program is ended without further notice.
class SessionEndFilter final : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message == WM_ENDSESSION && msg->wParam
            && !g_termination.sessionEnding.exchange(true))
            runHandler();
        return false;
    }
};

} // namespace

int handleTerminationSignals(QObject *owner, std::function<void()> handler)
{
    g_termination.owner = owner;
    g_termination.handler = std::move(handler);
    if (!g_termination.done)
        g_termination.done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
    static SessionEndFilter filter;
    if (auto *app = QCoreApplication::instance())
        app->installNativeEventFilter(&filter);
    return -1;
}

} // namespace ormelin
