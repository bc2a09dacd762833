/*
 * Reports to one handler whether the network is usable, first from a zero timer and then on each
 * reachability change. Both paths run through connections that stop() cuts, which the destructor
 * relies on because the callbacks hold a bare this.
 */
#include "Vitrine/Platform/NetworkWatch.h"

#include <QCoreApplication>
#include <QTimer>

namespace quorvane {

bool reachable(QNetworkInformation::Reachability reachability) {
    return reachability != QNetworkInformation::Reachability::Disconnected;
}

void NetworkWatch::start(Handler handler) {
    // Drops an earlier handler's connections first, so that a second start does not report each
    // change twice.
    stop();
    handler_ = std::move(handler);
    QNetworkInformation* info = nullptr;
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        info = QNetworkInformation::instance();
    if (info)
        changes_ = QObject::connect(info, &QNetworkInformation::reachabilityChanged, info,
                                    [this](QNetworkInformation::Reachability r) {
                                        if (handler_) handler_(reachable(r));
                                    });
    // A single-shot timer with a receiver can be cancelled by disconnecting.
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    first_ = QObject::connect(timer, &QTimer::timeout, timer, [this, info] {
        if (handler_) handler_(info ? reachable(info->reachability()) : true);
    });
    QObject::connect(timer, &QTimer::timeout, timer, &QObject::deleteLater);
    // Zero delay still waits for the event loop, so the handler is not called from inside start().
    timer->start(0);
}

void NetworkWatch::stop() {
    QObject::disconnect(changes_);
    // Cuts only the report: a timer still pending fires, calls nobody and deletes itself through
    // its other connection.
    QObject::disconnect(first_);
    handler_ = nullptr;
}

} // namespace quorvane
