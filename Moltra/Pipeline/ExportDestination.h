#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUrl>
#include <variant>

namespace moltra {

// Where the user asked cleaned files to go. Equal when the case and its payload are equal.
class ExportDestination {
public:
    struct AlongsideOriginal {
        QString suffix; // added to the file's stem, " (cleaned)" in this system
        bool operator==(const AlongsideOriginal&) const = default;
    };
    struct Folder {
        QUrl url;
        QString suffix;
        bool operator==(const Folder&) const = default;
    };
    struct PhotoLibrary {
        bool operator==(const PhotoLibrary&) const = default;
    };
    struct ReplaceOriginal {
        bool operator==(const ReplaceOriginal&) const = default;
    };
    struct ShareOnly {
        bool operator==(const ShareOnly&) const = default;
    };
    using Value = std::variant<AlongsideOriginal, Folder, PhotoLibrary, ReplaceOriginal, ShareOnly>;

    ExportDestination(AlongsideOriginal d) : value_(std::move(d)) {}
    ExportDestination(Folder d) : value_(std::move(d)) {}
    ExportDestination(PhotoLibrary d) : value_(d) {}
    ExportDestination(ReplaceOriginal d) : value_(d) {}
    ExportDestination(ShareOnly d) : value_(d) {}

    static ExportDestination alongsideOriginal(QString suffix) { return AlongsideOriginal{std::move(suffix)}; }
    static ExportDestination folder(QUrl url, QString suffix) { return Folder{std::move(url), std::move(suffix)}; }
    static ExportDestination photoLibrary() { return PhotoLibrary{}; }
    static ExportDestination replaceOriginal() { return ReplaceOriginal{}; }
    static ExportDestination shareOnly() { return ShareOnly{}; }

    const Value& value() const { return value_; }
    template <typename Case>
    const Case* as() const {
        return std::get_if<Case>(&value_);
    }

    bool operator==(const ExportDestination&) const = default;

private:
    Value value_;
};

// The case index first (0 to 4), then the payload in order.
size_t qHash(const ExportDestination& destination, size_t seed = 0);
// Texts for the clean sheet; neither depends on the payload.
QString title(const ExportDestination& destination);
QString explanation(const ExportDestination& destination);

} // namespace moltra
