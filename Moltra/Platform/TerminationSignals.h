#pragma once

namespace moltra {

// Ends the application's event loop when the process is asked to end (SIGTERM, which the desktop
// sends at logout, or SIGINT from a terminal), so that what the application does on leaving the
// loop gets done; a second such signal before the loop is left ends the process at once, as the
// signal would have. The handlers only write to a pipe that the GUI thread watches.
class TerminationSignals {
public:
    TerminationSignals() = delete;

    // Installs the handlers once; GUI thread, after the application object exists.
    static void quitOnTermination();
};

} // namespace moltra
