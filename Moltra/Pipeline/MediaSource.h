#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUrl>
#include <variant>

namespace moltra {

// Where the bytes of one imported file come from. A plain value; equal when the case and every
// payload field are equal.
class MediaSource {
public:
    // A file the user opened or dropped.
    struct File {
        QUrl url;
        bool operator==(const File&) const = default;
    };
    // An asset of the photo library; `filename` is shown and used for output names.
    struct PhotoAsset {
        QString localIdentifier;
        QString filename;
        bool isVideo = false;
        bool operator==(const PhotoAsset&) const = default;
    };
    // A copy of picked data in the temporary directory; `originalName` is shown and used for output names.
    struct TemporaryCopy {
        QUrl url;
        QString originalName;
        bool operator==(const TemporaryCopy&) const = default;
    };
    using Value = std::variant<File, PhotoAsset, TemporaryCopy>;

    MediaSource(File file) : value_(std::move(file)) {}
    MediaSource(PhotoAsset asset) : value_(std::move(asset)) {}
    MediaSource(TemporaryCopy copy) : value_(std::move(copy)) {}

    static MediaSource file(QUrl url) { return File{std::move(url)}; }
    static MediaSource photoAsset(QString localIdentifier, QString filename, bool isVideo) {
        return PhotoAsset{std::move(localIdentifier), std::move(filename), isVideo};
    }
    static MediaSource temporaryCopy(QUrl url, QString originalName) {
        return TemporaryCopy{std::move(url), std::move(originalName)};
    }

    const Value& value() const { return value_; }
    // The payload when the source is that case, else null.
    template <typename Case>
    const Case* as() const {
        return std::get_if<Case>(&value_);
    }

    // The extension hint for container detection: of the file's URL, the asset's filename or the
    // copy's original name; empty when the name has none.
    QString pathExtension() const;

    bool operator==(const MediaSource&) const = default;

private:
    Value value_;
};

// The case index first (file 0, photoAsset 1, temporaryCopy 2), then the payload in order.
size_t qHash(const MediaSource& source, size_t seed = 0);

} // namespace moltra
