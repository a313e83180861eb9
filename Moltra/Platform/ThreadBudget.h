#pragma once

namespace moltra {

// How many threads this process can still start. A limit on the user's processes, a control
// group's limit or the memory left for stacks may allow only a few, and Qt waits without a time-out
// for a thread that never started: its raster engine splits fills, scalings and conversions over
// its global pool and waits for every part, the session bus is served by a thread of its own, and
// the application object waits for the pool when it goes. So the threads are counted once at
// start-up, the window's are started while the count says they can, and the application's own
// pools are sized from what is left.
class ThreadBudget {
public:
    // What the window needs beyond the platform's own threads (an X11 connection reads its events
    // on one): one for the session bus (the single-instance claim, the accessibility bridge and the
    // menu bar all reach the bus through it) and one in Qt's pool to paint with.
    static constexpr int windowThreads = 2;

    struct Reservation {
        int startable = 0; // threads that could start when counted (the count stops at countLimit())
        int painting = 0;  // kept in Qt's global pool; 0 when none are kept (below)
    };

    // Once at start-up, after the application object (the platform's threads run by then) and before
    // anything paints or uses Qt's global pool. Counts the threads that can start and, when the
    // window's can, starts the painting threads in Qt's pool and keeps them for the life of the
    // process, its maximum set to them, so that the pool never starts another (one that failed to
    // start would hold its part of a fill, and the end of the process, for ever); one is left for the
    // session bus, which its first connection starts. The application's own workers come before a
    // second painting thread. Keeps nothing when fewer than windowThreads can start. A painting
    // thread that was counted but did not start after all (another process of the user took it in
    // between) also leaves `painting` 0 with enough `startable`: Qt's pool then holds a part that
    // never runs and waits for it when the application object goes, so the process has to end at
    // once.
    static Reservation reserve();

    // Threads the application's own workers (the loader's, a run's) may still start: what the count
    // at start-up left once the window's were started, at most countLimit(); countLimit() when no
    // count was made (tests). Pools cope with a thread that does not start all the same, as other
    // processes of the user take threads too.
    static int spareThreads();

    // Where the count stops: one per core for painting and for the application's workers, and the
    // session bus's. A process that may start this many is as good as unlimited.
    static int countLimit();

    // Starts up to `atMost` threads that wait together, counts those that started, ends them and
    // waits until the system has let them go, so that they no longer count against a limit.
    static int probe(int atMost);
};

} // namespace moltra
