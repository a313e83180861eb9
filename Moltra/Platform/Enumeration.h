#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <array>
#include <cstddef>
#include <optional>
#include <type_traits>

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

// The table of an enumeration whose cases run from 0 to `Last`: one row per case, in declaration
// order; a table of another length does not compile. A row is the case's raw text, or a struct
// whose `raw` member is (titles and explanations beside it); rawValue, name and fromRawValue are
// there only for tables that have raw texts.
//
//   struct KindInfo { const char* raw; const char* name; };
//   constexpr EnumTable<ContainerKind::unknown, KindInfo> kKinds{{{"jpeg", "JPEG"}, ..., {"unknown", "Unknown"}}};
//   QString displayName(ContainerKind kind) { return ... kKinds[kind].name ...; }
template <auto Last, typename Row>
class EnumTable {
public:
    using Enum = decltype(Last);
    static constexpr std::size_t count = std::size_t(Last) + 1;

    template <std::size_t N>
    consteval EnumTable(const Row (&rows)[N]) {
        static_assert(N == count, "one row per case, in declaration order");
        for (std::size_t i = 0; i < N; ++i)
            rows_[i] = rows[i];
    }

    const Row& operator[](Enum e) const { return rows_.at(std::size_t(e)); }
    const char* name(Enum e) const { return rawText((*this)[e]); }
    QString rawValue(Enum e) const { return QString::fromLatin1(name(e)); }
    std::optional<Enum> fromRawValue(QStringView raw) const {
        for (std::size_t i = 0; i < count; ++i)
            if (raw == QLatin1StringView(rawText(rows_[i])))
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
    static const char* rawText(const char* row) { return row; }
    template <typename R>
    static const char* rawText(const R& row) {
        return row.raw;
    }

    std::array<Row, count> rows_{};
};

// The raw texts of an enumeration whose cases run from 0 to `Last`, one per case in that order.
//
//   constexpr EnumNames<ContainerKind::unknown> kNames{{"jpeg", "png", ..., "unknown"}};
//   template <> QList<ContainerKind> allCases<ContainerKind>() { return kNames.all(); }
template <auto Last>
using EnumNames = EnumTable<Last, const char*>;

// The cases of an enumeration whose raw values are its integer values, in declaration order.
//
//   using FieldTypes = EnumValues<FieldType::byte, FieldType::ascii, ..., FieldType::ifd8>;
//   template <> QList<FieldType> allCases<FieldType>() { return FieldTypes::all(); }
template <auto... Cases>
struct EnumValues {
    using Enum = std::common_type_t<decltype(Cases)...>;

    static QList<Enum> all() { return {Cases...}; }
    static std::optional<Enum> fromRawValue(int raw) {
        for (Enum e : {Cases...})
            if (int(e) == raw)
                return e;
        return std::nullopt;
    }
};

} // namespace moltra
