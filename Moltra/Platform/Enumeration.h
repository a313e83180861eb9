#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <array>
#include <cstddef>
#include <optional>

namespace moltra {

// One pattern for every enumeration without payload: free functions beside the enum.
//   rawValue(e)                 the raw value (a text, or an integer where the type says so)
//   fromRawValue<E>(raw)        the case for a raw value, or nothing
//   allCases<E>()               every case in declaration order
//   title(e), explanation(e)    user-visible texts where the type has them
// Each enum specialises the templates it supports; the rest stay undefined.
template <typename E>
std::optional<E> fromRawValue(const QString& raw);

template <typename E>
std::optional<E> fromRawValue(int raw);

template <typename E>
QList<E> allCases();

// The raw texts of an enumeration whose cases run from 0 to `Last` in declaration order, one
// per case in that order; a list of another length does not compile.
//
//   constexpr EnumNames<ContainerKind::unknown> kNames{{"jpeg", "png", ..., "unknown"}};
//   template <> QList<ContainerKind> allCases<ContainerKind>() { return kNames.all(); }
template <auto Last>
class EnumNames {
public:
    using Enum = decltype(Last);
    static constexpr std::size_t count = std::size_t(Last) + 1;

    template <std::size_t N>
    consteval EnumNames(const char* const (&names)[N]) {
        static_assert(N == count, "one raw name per case, in declaration order");
        for (std::size_t i = 0; i < N; ++i)
            names_[i] = names[i];
    }

    const char* name(Enum e) const { return names_.at(std::size_t(e)); }
    QString rawValue(Enum e) const { return QString::fromLatin1(name(e)); }
    std::optional<Enum> fromRawValue(QStringView raw) const {
        for (std::size_t i = 0; i < count; ++i)
            if (raw == QLatin1StringView(names_[i]))
                return Enum(i);
        return std::nullopt;
    }
    QList<Enum> all() const {
        QList<Enum> cases;
        cases.reserve(qsizetype(count));
        for (std::size_t i = 0; i < count; ++i)
            cases.append(Enum(i));
        return cases;
    }

private:
    std::array<const char*, count> names_{};
};

} // namespace moltra
