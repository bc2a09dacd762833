// Ends the program as the user's session or terminal asks: SIGTERM, SIGINT
// and SIGHUP reach the event loop through a pipe and quit the application,
// so the quit path (aboutToQuit) runs as for a quit from the menu. A second
// signal while quitting ends the process at once, and so does a signal
// before the program has anything open (an alert at start has its own event
// loop, which a quit would not end).
//
// The program's main uses it so:
//
//     QApplication app(argc, argv);
//     QtMainQueue main;
//     QuitSignals signals;                 // before the model exists
//     auto model = AppModel::make({...});  // none: alerted, exit(1) called
//     signals.opened();
//     ...                                  // the window shown calls model->start()
//     const int status = app.exec();       // aboutToQuit runs model->willTerminate()
//     model.reset();                       // its pools stop, in order
//     return status;                       // no thread outlives main
#pragma once

#include <QObject>

class QSocketNotifier;

namespace quorvane {

class QuitSignals final : public QObject {
    Q_OBJECT

public:
    // One at a time, on the main thread after the application object exists.
    QuitSignals();
    // Puts the default handlers back.
    ~QuitSignals() override;

    // The program holds something of the user's now: signals quit through
    // the quit path from here on.
    void opened() { opened_ = true; }

private:
    void received();

    bool opened_ = false;
    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace quorvane
