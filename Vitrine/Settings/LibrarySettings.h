// The Library tab: the appearance, the leave-out rules with how many
// folders each leaves out now, the online-only switches, and the lists of
// folders never and always indexed. Every control writes the model, except
// "Free up space after previewing", which writes its settings key itself.
#pragma once

#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Widgets/Coalesced.h"
#include "Vitrine/Widgets/Form.h"

#include <QWidget>

#include <array>

class QAbstractButton;

namespace platform {
class Settings;
}

namespace quorvane {

class LibrarySettings : public QWidget {
    Q_OBJECT
public:

    LibrarySettings(AppModel& model, platform::Settings& defaults, QWidget* parent = nullptr);

    // The badge of a leave-out switch: "1,234 folders", empty for none.
    static QString count(const SkippedList& skipped, vitrine::Skipped::Reason reason);
    QString count(vitrine::Skipped::Reason reason) const { return count(model_.indexing().skipped(), reason); }
    // True when the key was never stored.
    bool freeUpAfterPreview() const;
    void setFreeUpAfterPreview(bool on);

    Form& form() const { return *form_; }
    // The appearance segments, in the order of the cases.
    const std::array<QAbstractButton*, 3>& appearanceButtons() const { return appearance_; }
    // The switches in the order they are shown.
    const std::vector<SwitchRow*>& switches() const { return switches_; }

private:
    void rebuild();
    void update();

    AppModel& model_;
    platform::Settings& defaults_;
    Form* form_;
    Coalesced refresh_;
    Paths shownNever_, shownAlways_;
    bool built_ = false;
    std::array<QAbstractButton*, 3> appearance_{};
    std::vector<SwitchRow*> switches_;
    std::array<SwitchRow*, 3> leaveOut_{};
};

} // namespace quorvane
