// The Personal tab: the rules that decide which files count as personal,
// the files and folders marked personal, what is never personal, whether
// explicit images can be detected here, and the search by picture content.
#pragma once

#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Widgets/Coalesced.h"
#include "Vitrine/Widgets/Form.h"

#include <QWidget>

#include <optional>

namespace quorvane {

class PrivacySettings : public QWidget {
    Q_OBJECT
public:
    explicit PrivacySettings(AppModel& model, QWidget* parent = nullptr);

    // Appends each chosen folder the list lacks, one write per folder.
    static void addFolders(Scope& scope, const Paths& chosen, const Paths& (Scope::*get)() const,
                           void (Scope::*set)(Paths));
    // The second line of the picture-search switch.
    static QString contentSearchDetail(std::int64_t read);
    // Files whose picture has been read so far.
    std::int64_t contentCount() const;

    Form& form() const { return *form_; }
    // By title: "Phone and camera photos", "Search what's in the picture", ...
    SwitchRow* switchRow(const QString& title) const;

private:
    void refresh();
    void rebuild();

    AppModel& model_;
    Form* form_;
    Coalesced refresh_;
    std::optional<std::vector<Paths>> shownLists_;
    std::vector<SwitchRow*> switches_;
    FormSection* personal_ = nullptr;
};

} // namespace quorvane
