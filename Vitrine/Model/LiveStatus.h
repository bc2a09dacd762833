// The short text of the work in progress that the status pill shows.
#pragma once

#include <QObject>

#include <string>

namespace quorvane {

class LiveStatus final : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::string progress READ progress WRITE setProgress NOTIFY progressChanged)

public:
    explicit LiveStatus(QObject* parent = nullptr) : QObject(parent) {}

    // Empty when there is nothing to report.
    const std::string& progress() const { return progress_; }
    void setProgress(std::string text) {
        progress_ = std::move(text);
        emit progressChanged();
    }

signals:
    void progressChanged();

private:
    std::string progress_;
};

} // namespace quorvane
