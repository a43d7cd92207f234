// Ends a PIN dialog, notice box or file chooser when the middleware says "close" on its control
// descriptor, or closes it (gave up, or died).
#pragma once

#include "channel/controldescriptor.h"

#include <QObject>
#include <QSocketNotifier>

#include <functional>

namespace tokenprompt {

class ControlWatcher : public QObject
{
    Q_OBJECT

public:
    // Watches fd on the GUI thread's event loop, nested modal runs included; onClose runs once, on
    // "close" or at end of file. Other bytes are read and dropped.
    ControlWatcher(int fd, std::function<void()> onClose, QObject* parent = nullptr);

private:
    void readControl();

    ControlDescriptor m_control;
    QSocketNotifier m_notifier;
    std::function<void()> m_onClose;
};

} // namespace tokenprompt
