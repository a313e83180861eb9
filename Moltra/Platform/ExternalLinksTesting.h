#pragma once

#include <QList>
#include <QUrl>

namespace moltra::ExternalLinksTesting {

// While a recorder lives, ExternalLinks::open launches nothing: it appends each link to urls()
// and answers `answer`. One recorder at a time, on the GUI thread.
class Recorder {
public:
    explicit Recorder(bool answer = true);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    const QList<QUrl>& urls() const { return urls_; }

private:
    friend struct Access;
    bool answer_;
    QList<QUrl> urls_;
};

} // namespace moltra::ExternalLinksTesting
