// The Sources tab: every folder the library reads, each switched on or off
// here; the connected drives and shares not yet in the library, found off
// the main thread when the tab shows and whenever something is mounted or
// unmounted; and the folders the user added.
#pragma once

#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Widgets/Coalesced.h"
#include "Vitrine/Widgets/Form.h"

#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

namespace quorvane {

class SourcesSettings : public QWidget {
    Q_OBJECT
public:
    // Drives are looked for in `volumesDirs` (this user's mount folders when empty).
    explicit SourcesSettings(AppModel& model, Paths volumesDirs = {}, QWidget* parent = nullptr);

    // The sources of the first section: all but the user's own folders.
    static SourceList ownSources(const SourceList& all, const Paths& custom);
    // A source's second line: "1,234 files · ~/Pictures", or "Not connected · /media/me/Disk".
    static QString subtitle(const SourceInfo& source);

    // Looks the connected drives up again; only the newest look-up is applied.
    void findDrives();
    // A look-up's answer; older than the one shown, it is dropped.
    void lookupEnded(std::int64_t lookup, Paths found);
    // Found drives not yet in the library, in the order of the look-up.
    const Paths& drives() const { return drives_; }
    // Look-ups started, and the one whose result is shown (0: none yet).
    std::int64_t lookups() const { return lookups_; }
    std::int64_t shownLookup() const { return shownLookup_; }

    Form& form() const { return *form_; }
    // The first section's switches, by source path.
    SwitchRow* sourceRow(const std::string& path) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void rebuild();
    void setSource(const std::string& path, bool on);

    AppModel& model_;
    Paths volumesDirs_;
    Paths drives_;
    std::int64_t lookups_ = 0;
    std::int64_t shownLookup_ = 0;
    Form* form_;
    Coalesced refresh_;
    std::optional<std::string> shownIdentity_;
    std::vector<std::pair<std::string, SwitchRow*>> rows_;
};

} // namespace quorvane
