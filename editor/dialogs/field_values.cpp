#include "dialogs/field_values.h"

#include "design/design_fields.h"
#include "design/number_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelvara {

QString RecordText(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString RecordText(const char (&field)[KV_TEXT_SIZE]) {
    return QString::fromLatin1(field, static_cast<qsizetype>(strnlen(field, KV_TEXT_SIZE)));
}

std::string RecordBytes(const QString& text) { return text.toLatin1().toStdString(); }

void SetRecordText(char (&field)[KV_TEXT_SIZE], const QString& text) {
    const QByteArray bytes = text.toLatin1();
    std::memset(field, 0, KV_TEXT_SIZE);
    std::memcpy(field, bytes.constData(), std::min<size_t>(static_cast<size_t>(bytes.size()), KV_TEXT_SIZE - 1));
}

QString GeneralText(double value) { return QString::number(value, 'g', 15); }

std::optional<double> TypedNumber(const QString& text) {
    const std::optional<long double> value = ReadNumber(text.toStdString());
    if (!value) {
        return std::nullopt;
    }
    const auto narrowed = static_cast<double>(*value);
    if (std::isinf(narrowed)) {
        return std::nullopt;  // beyond the range of the record's fields
    }
    return narrowed;
}

QString RangeWords(const kv::field::TRange& range, int decimals) {
    const auto bound = [&](double value) {
        if (decimals >= 0) {
            return QString::number(value, 'f', decimals);
        }
        // Whole bounds such as a ray count are written out, not as 1e+06.
        return std::trunc(value) == value ? QString::number(static_cast<qint64>(value))
                                          : QString::fromStdString(ShortestText(value));
    };
    return "from " + bound(range.minimum) + " to " + bound(range.maximum);
}

bool InRange(const kv::field::TRange& range, double value) { return value >= range.minimum && value <= range.maximum; }

std::optional<int64_t> TypedWholeNumber(const QString& text) { return ReadWholeNumber(text.toStdString()); }

int SliderPosition(double value, int minimum, int maximum) {
    if (!(value > minimum)) {  // NaN too
        return minimum;
    }
    if (value >= maximum) {
        return maximum;
    }
    return static_cast<int>(std::nearbyint(value));
}

double Decibels(double factor) { return 20.0 * std::log10(factor); }

QString ListedName(const std::string& name) {
    if (name == KV_AIR_MATERIAL_NAME) {
        return QStringLiteral("Air");
    }
    if (name == KV_DEFAULT_GROUP_NAME) {
        return QStringLiteral("Default");
    }
    return RecordText(name);
}

void FillSlotList(QComboBox& box, const std::vector<TNamedSlot>& entries, int32_t selected) {
    box.clear();
    for (const TNamedSlot& slot : entries) {
        box.addItem(ListedName(slot.name), slot.slot);
    }
    box.setCurrentIndex(box.findData(selected));
}

bool NameTaken(const std::vector<std::string>& names, const QString& name) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& other) {
        return RecordText(other).compare(name, Qt::CaseInsensitive) == 0;
    });
}

}  // namespace kelvara
