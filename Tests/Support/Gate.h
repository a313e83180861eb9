#pragma once

#include <QMutex>
#include <QWaitCondition>

namespace moltra::test_support {

// Holds every thread that passes it until the test opens it, and counts who arrived, so a test
// can stop work on another thread at a known point (a loader's read, say).
class Gate {
public:
    void pass() {
        QMutexLocker lock(&mutex_);
        ++arrived_;
        changed_.wakeAll();
        while (!open_)
            changed_.wait(&mutex_);
    }
    void open() {
        QMutexLocker lock(&mutex_);
        open_ = true;
        changed_.wakeAll();
    }
    int arrived() const {
        QMutexLocker lock(&mutex_);
        return arrived_;
    }

private:
    mutable QMutex mutex_;
    QWaitCondition changed_;
    bool open_ = false;
    int arrived_ = 0;
};

// Opens the gate when the scope ends, so that a failed assertion never leaves a thread waiting.
class OpenGateOnExit {
public:
    explicit OpenGateOnExit(Gate& gate) : gate_(gate) {}
    ~OpenGateOnExit() { gate_.open(); }
    OpenGateOnExit(const OpenGateOnExit&) = delete;
    OpenGateOnExit& operator=(const OpenGateOnExit&) = delete;

private:
    Gate& gate_;
};

} // namespace moltra::test_support
