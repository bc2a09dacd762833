/*
 * Folds many requests into one queued call of a callback: the first request raises a flag and
 * posts flush, and later ones return early until flush lowers it.
 */
#include "Vitrine/Widgets/Coalesced.h"

#include <QMetaMethod>

namespace quorvane {

Coalesced::Coalesced(std::function<void()> refresh, QObject* parent) : QObject(parent), refresh_(std::move(refresh)) {}

void Coalesced::request() {
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(this, &Coalesced::flush, Qt::QueuedConnection);
}

void Coalesced::flush() {
    if (!pending_) return;
    // Lowered before the callback runs, so a request made inside the callback queues another flush
    // instead of being lost.
    pending_ = false;
    refresh_();
}

void Coalesced::changed() { request(); }

void Coalesced::watch(const QObject& source) {
    const QMetaMethod slot = staticMetaObject.method(staticMetaObject.indexOfSlot("changed()"));
    const QMetaObject& meta = *source.metaObject();
    // The signals of the object's own class and of its bases below QObject.
    for (int i = QObject::staticMetaObject.methodCount(); i < meta.methodCount(); ++i)
        if (const QMetaMethod m = meta.method(i); m.methodType() == QMetaMethod::Signal)
            connect(&source, m, this, slot);
}

} // namespace quorvane
