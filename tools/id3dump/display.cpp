#include "display.h"

#include <cstdio>

#include "fields.h"
#include "names.h"

namespace id3dump {

namespace {

std::string hexOf(const std::u32string& value, size_t begin, size_t end) {
    std::string out;
    for (size_t i = begin; i < end; ++i) {
        char digits[8];
        std::snprintf(digits, sizeof digits, i == begin ? "%02x" : " %02x", static_cast<unsigned>(value[i] & 0xFF));
        out += digits;
    }
    return out;
}

bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }

}  // namespace

bool showFields(const PropertyLabel* label, uint32_t property, const std::u32string& value,
                std::vector<ShownField>& fields) {
    fields.clear();
    std::vector<FieldSpan> spans;
    if (!label || !label->fields || !splitFields(label->fields, value, spans)) return false;
    unsigned ordinal = 0;
    for (const FieldSpan& span : spans) {
        ShownField field;
        if (span.kind == FieldKind::Separator) {
            fields.push_back(field);
            continue;
        }
        const unsigned index = ordinal++;
        if (span.kind == FieldKind::Text) {
            field.kind = ShownField::Text;
            field.text = value.substr(span.begin, span.end - span.begin);
            fields.push_back(field);
            continue;
        }
        const size_t length = span.end - span.begin;
        const ByteField reading = byteField(property, index);
        const bool whole = reading.width ? length == reading.width : length >= 1 && length <= 8;
        if (reading.reading != ByteReading::Hex && whole) {
            field.kind = ShownField::Number;
            for (size_t i = span.begin; i < span.end; ++i) field.number = field.number << 8 | (value[i] & 0xFF);
            if (reading.reading == ByteReading::PictureType)
                field.name = pictureTypeName(static_cast<unsigned>(field.number));
        } else {
            field.kind = ShownField::Hex;
            field.hex = hexOf(value, span.begin, span.end);
        }
        fields.push_back(field);
    }
    return true;
}

std::vector<std::string> genreNames(const std::u32string& value) {
    std::vector<std::string> names;
    auto add = [&names](unsigned long number) {
        if (const char* name = number < 1000 ? genreName(static_cast<unsigned>(number)) : nullptr)
            names.push_back(name);
    };
    bool afterNumber = true;  // a bare number counts at the start and after another number
    size_t i = 0;
    const size_t n = value.size();
    while (i < n) {
        const char32_t c = value[i];
        if (c == ' ') {
            ++i;
            continue;
        }
        if (c == '(') {
            if (i + 1 < n && value[i + 1] == '(') {  // "((" stands for a "(" of the text
                afterNumber = false;
                i += 2;
                continue;
            }
            size_t close = i + 1;
            while (close < n && close - i <= 4 && value[close] != ')') ++close;
            const std::u32string inner = close < n && value[close] == ')' ? value.substr(i + 1, close - i - 1)
                                                                          : std::u32string();
            bool numeric = !inner.empty() && inner.size() <= 3;
            for (char32_t d : inner) numeric = numeric && isDigit(d);
            if (numeric) {
                add(std::stoul(std::string(inner.begin(), inner.end())));
            } else if (inner == U"RX") {
                names.push_back("Remix");
            } else if (inner == U"CR") {
                names.push_back("Cover");
            } else {
                afterNumber = false;
                ++i;
                continue;
            }
            afterNumber = true;
            i = close + 1;
            continue;
        }
        size_t end = i;
        bool digits = true;
        for (; end < n && value[end] != ' ' && value[end] != '('; ++end)
            if (!isDigit(value[end])) digits = false;
        if (digits && afterNumber && end - i <= 3) {
            add(std::stoul(std::string(value.begin() + static_cast<long>(i), value.begin() + static_cast<long>(end))));
        } else {
            afterNumber = false;
        }
        i = end;
    }
    return names;
}

}  // namespace id3dump
