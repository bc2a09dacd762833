#include "Vitrine/Widgets/ModelWatch.h"

#include <QMetaMethod>

namespace quorvane {

ModelWatch::ModelWatch(AppModel& model, std::function<void()> refresh, QObject* parent)
    : QObject(parent), refresh_(std::move(refresh)) {
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("changed()"));
    const QMetaObject& meta = AppModel::staticMetaObject;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        if (const QMetaMethod m = meta.method(i); m.methodType() == QMetaMethod::Signal) connect(&model, m, this, slot);
    connect(&model.live(), &LiveStatus::progressChanged, this, &ModelWatch::changed);
}

void ModelWatch::changed() {
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(this, &ModelWatch::flush, Qt::QueuedConnection);
}

void ModelWatch::flush() {
    if (!pending_) return;
    pending_ = false;
    refresh_();
}

} // namespace quorvane
