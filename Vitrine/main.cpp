// quorvane: the desktop program.
#include "Vitrine/Shell/DialogAlerts.h"
#include "Vitrine/Shell/Program.h"
#include "VitrineCore/Library/LegacyMigration.h"

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv) {
    // A second start with a link hands it to the running program and ends
    // here, before any window: the link hand-over is called at this place.

    // Debian's GStreamer lacks the codecs; the FFmpeg backend plays them.
    ::setenv("QT_MEDIA_BACKEND", "ffmpeg", 1);
    QApplication app(argc, argv);
    quorvane::DialogAlerts alerts;
    return quorvane::runProgram(app, {.alerts = alerts, .migrate = vitrine::Migration::run});
}
