// Whether the network can be used, as the desktop reports it (Qt's network
// information, NetworkManager here), for the core's downloads. Only a
// network known to be disconnected counts as down: an unknown state must
// not stop a download that may work.
#pragma once

#include "Platform/Network.h"

#include <QMetaObject>
#include <QNetworkInformation>

namespace quorvane {

bool reachable(QNetworkInformation::Reachability reachability);

class NetworkWatch final : public platform::NetworkMonitor {
public:
    NetworkWatch() = default;
    ~NetworkWatch() override { stop(); }
    NetworkWatch(const NetworkWatch&) = delete;
    NetworkWatch& operator=(const NetworkWatch&) = delete;

    // Main thread: the state at the next turn, then every change. Without
    // a backend the network counts as up.
    void start(Handler handler) override;
    void stop() override;

private:
    Handler handler_;
    QMetaObject::Connection changes_;
    QMetaObject::Connection first_;
};

} // namespace quorvane
