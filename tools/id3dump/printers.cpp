#include "printers.h"

#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "display.h"
#include "labels.h"
#include "names.h"

namespace id3dump {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The UTF-8 sequence at BYTES[I]: answers its length and code point, or 0
// when the byte there begins no valid sequence.
size_t utf8At(const std::string& bytes, size_t i, char32_t& cp) {
    auto b = static_cast<unsigned char>(bytes[i]);
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) >= bytes.size()) return 0;
    cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k <= extra; ++k) {
        auto next = static_cast<unsigned char>(bytes[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (next & 0x3F);
    }
    static const char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return static_cast<size_t>(extra) + 1;
}

// File names are bytes; JSON wants UTF-8, so invalid sequences become U+FFFD
// (and the caller keeps the bytes beside).
std::u32string decodeUtf8(const std::string& bytes, bool* valid = nullptr) {
    std::u32string out;
    if (valid) *valid = true;
    for (size_t i = 0; i < bytes.size();) {
        char32_t cp = 0;
        size_t length = utf8At(bytes, i, cp);
        if (length) {
            out += cp;
            i += length;
        } else {
            out += kReplacement;
            if (valid) *valid = false;
            i += 1;
        }
    }
    return out;
}

std::string jsonString(const std::u32string& text) {
    std::string out = "\"";
    for (char32_t cp : text) {
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // Control characters, and the separators that some line readers
                // take for line ends, are escaped so that one file stays one line.
                if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0x2028 || cp == 0x2029) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(cp));
                    out += escaped;
                } else {
                    appendUtf8(out, cp);
                }
        }
    }
    return out + "\"";
}

// For people: printable characters as UTF-8, everything else escaped so that
// one property stays on one line and nothing reaches the terminal raw.
std::string humanString(const std::u32string& text) {
    std::string out;
    for (char32_t cp : text) {
        switch (cp) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case 0: out += "\\0"; break;
            default:
                if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
                    char escaped[16];
                    std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(cp));
                    out += escaped;
                } else if (cp == 0x2028 || cp == 0x2029) {
                    char escaped[16];
                    std::snprintf(escaped, sizeof escaped, "\\u{%04x}", static_cast<unsigned>(cp));
                    out += escaped;
                } else {
                    appendUtf8(out, cp);
                }
        }
    }
    return out;
}

}  // namespace

std::string escapeName(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size();) {
        char32_t cp = 0;
        size_t length = utf8At(name, i, cp);
        char escaped[16];
        if (!length) {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(name[i])));
            out += escaped;
            i += 1;
            continue;
        }
        if (cp == '\\') {
            out += "\\\\";
        } else if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\t') {
            out += "\\t";
        } else if (cp == '\r') {
            out += "\\r";
        } else if (cp < 0x20 || cp == 0x7F) {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(cp));
            out += escaped;
        } else if ((cp >= 0x80 && cp < 0xA0) || cp == 0x2028 || cp == 0x2029) {
            std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(cp));
            out += escaped;
        } else {
            out.append(name, i, length);
        }
        i += length;
    }
    return out;
}

namespace {

// Turns character codes into code points by the character set in force:
// Latin-1 codes are U+0000 to U+00FF, Unicode codes are UTF-16 units whose
// surrogate pairs are joined; anything that cannot stand becomes U+FFFD.
class CharDecoder {
public:
    void setCharSet(uint32_t charSet) { charSet_ = charSet; }
    bool unicode() const { return charSet_ == CharSetUnicode; }

    void put(uint32_t code, std::u32string& out) {
        if (!unicode()) {
            flush(out);
            out += code <= 0xFF ? static_cast<char32_t>(code) : kReplacement;
            return;
        }
        if (pendingHigh_) {
            if (code >= 0xDC00 && code <= 0xDFFF) {
                out += 0x10000 + ((pendingHigh_ - 0xD800) << 10) + (code - 0xDC00);
                pendingHigh_ = 0;
                return;
            }
            flush(out);
        }
        if (code >= 0xD800 && code <= 0xDBFF)
            pendingHigh_ = static_cast<char32_t>(code);
        else if ((code >= 0xDC00 && code <= 0xDFFF) || code > 0xFFFF)
            out += kReplacement;
        else
            out += static_cast<char32_t>(code);
    }

    // A high surrogate that no low one followed.
    void flush(std::u32string& out) {
        if (pendingHigh_) out += kReplacement;
        pendingHigh_ = 0;
    }

private:
    uint32_t charSet_ = CharSetLatin1;
    char32_t pendingHigh_ = 0;
};

struct Property {
    int32_t tag = 0;
    uint32_t number = 0;
    bool hasName = false;
    std::u32string name;
    std::u32string value;
    bool nameUnicode = false;   // a Unicode bracket was opened inside the name
    bool valueUnicode = false;  // ... or in the value
};

// Gathers the calls of one file into properties, runs of text outside any
// property, failures and frame breaks, for the printers that show content.
class Collector : public Printer {
public:
    void streamOpened(int32_t status) override { openStatus_ = status; }
    void putChar(uint32_t code) override { decoder_.put(code, target()); }
    void putSpecialChar(uint32_t code) override {
        std::u32string& into = target();
        decoder_.flush(into);
        if (code == SpecialLineBreak) into += U'\n';
    }
    void putBreak(uint32_t type, uint32_t, int16_t) override {
        decoder_.flush(target());
        endTextRun();
        if (type == BreakFrame) frameBreaks_++;
    }
    void putSectionType(uint32_t, uint32_t, uint32_t) override { decoder_.flush(target()); }
    void reportFailure(uint32_t code) override {
        decoder_.flush(target());
        failures_.push_back(code);
        onFailure(code);
    }
    void beginTag(uint32_t type, int32_t id, const uint32_t* data) override {
        decoder_.flush(target());
        if (type == TagTypeProperty) {
            endProperty();
            inProperty_ = true;
            current_ = Property{};
            current_.tag = id;
            current_.number = data ? *data : 0;
        } else if (type == TagTypePropertyName && inProperty_) {
            inName_ = true;
            current_.hasName = true;
        }
    }
    void endTag(uint32_t type, int32_t) override {
        decoder_.flush(target());
        if (type == TagTypeProperty)
            endProperty();
        else if (type == TagTypePropertyName)
            inName_ = false;
    }
    void setCharSet(uint32_t charSet) override {
        decoder_.flush(target());
        decoder_.setCharSet(charSet);
        if (inProperty_ && decoder_.unicode()) (inName_ ? current_.nameUnicode : current_.valueUnicode) = true;
    }
    void putSectionInfo(uint32_t, uint32_t, uint32_t, uint32_t) override { decoder_.flush(target()); }
    void finish() override {
        decoder_.flush(target());
        endProperty();
        endTextRun();
        onFinish();
    }

protected:
    virtual void onProperty(const Property& property) = 0;
    virtual void onText(const std::u32string& text) = 0;
    virtual void onFailure(uint32_t) {}
    virtual void onFinish() = 0;

    int32_t openStatus_ = 0;
    uint64_t frameBreaks_ = 0;
    std::vector<uint32_t> failures_;

private:
    std::u32string& target() {
        if (!inProperty_) return text_;
        return inName_ ? current_.name : current_.value;
    }
    void endProperty() {
        if (!inProperty_) return;
        inProperty_ = inName_ = false;
        onProperty(current_);
    }
    void endTextRun() {
        if (text_.empty()) return;
        onText(text_);
        text_.clear();
    }

    CharDecoder decoder_;
    bool inProperty_ = false;
    bool inName_ = false;
    Property current_;
    std::u32string text_;
};

// ------------------------------------------------------------------ human

// A byte field read as a number: the number, and a picture type's name in
// brackets ("3 [Cover (front)]").
std::string humanNumber(const ShownField& field) {
    std::string out = std::to_string(field.number);
    if (field.name) out += std::string(" [") + field.name + "]";
    return out;
}

// A property's value for people: where the label table gives its fields,
// stored numbers as hex bytes or, where they are integers, in decimal, and
// text as text, one space between fields (as the filter sends them, and also
// where two fields abut); otherwise, or when the characters do not fit the
// fields, all as text. A content type gets the names of its genre numbers
// in brackets after it ("(17)Rock [Rock]").
std::string humanValue(const PropertyLabel* known, uint32_t number, const std::u32string& value) {
    std::vector<ShownField> fields;
    if (!showFields(known, number, value, fields)) {
        std::string out = humanString(value);
        if (number == ContentTypeProperty) {
            std::vector<std::string> names = genreNames(value);
            for (size_t i = 0; i < names.size(); ++i) out += (i == 0 ? " [" : ", ") + names[i];
            if (!names.empty()) out += "]";
        }
        return out;
    }
    std::string out;
    bool afterSeparator = true;
    for (const ShownField& field : fields) {
        if (field.kind == ShownField::Separator) {
            out += ' ';
            afterSeparator = true;
            continue;
        }
        std::string shown = field.kind == ShownField::Text ? humanString(field.text)
                            : field.kind == ShownField::Hex ? field.hex
                                                            : humanNumber(field);
        if (shown.empty()) continue;
        if (!afterSeparator) out += ' ';
        out += shown;
        afterSeparator = false;
    }
    return out;
}

class HumanPrinter : public Collector {
public:
    HumanPrinter(std::string file, const TagScan& tags) : file_(std::move(file)), tags_(tags) {}

    void streamOpened(int32_t status) override {
        Collector::streamOpened(status);
        if (status == 0) out_ += escapeName(file_) + ": " + describeTags(tags_) + "\n";
    }

protected:
    void onProperty(const Property& p) override {
        const PropertyLabel* known = findProperty(p.number);
        std::string frame, label;
        if (known) {
            frame = known->frame;
            label = known->label;
        } else if (p.number >= FirstUserDefinedProperty) {
            frame = "user";  // TXXX and WXXX send the same shape: the host cannot tell them apart
            label = "user-defined";
        } else {
            frame = "?";
            label = "property " + std::to_string(p.number);
        }
        if (p.hasName) label = "\"" + humanString(p.name) + "\"";
        line(std::to_string(p.tag), frame, label, humanValue(known, p.number, p.value));
    }
    void onText(const std::u32string& text) override { line("", "-", "text", humanString(text)); }
    void onFailure(uint32_t code) override {
        line("", "!", "failure", std::to_string(code) + (code == FailureShortV1Tag ? " (short ID3v1 tag)" : ""));
    }
    void onFinish() override {}

private:
    void line(const std::string& tag, const std::string& frame, const std::string& label, const std::string& value) {
        char head[64];
        std::snprintf(head, sizeof head, "%6s  %-4s  ", tag.c_str(), frame.c_str());
        out_ += head;
        out_ += label;
        if (!value.empty()) {
            // Labels are ASCII except user-defined names; padding by bytes
            // keeps the common case aligned.
            if (label.size() < 30) out_.append(30 - label.size(), ' ');
            out_ += ' ';
            out_ += value;
        }
        out_ += '\n';
    }

    std::string file_;
    TagScan tags_;
};

// ------------------------------------------------------------------ json

class JsonPrinter : public Collector {
public:
    JsonPrinter(std::string file, const TagScan& tags) : file_(std::move(file)), tags_(tags) {}

protected:
    void onProperty(const Property& p) override {
        const PropertyLabel* known = findProperty(p.number);
        if (!properties_.empty()) properties_ += ", ";
        properties_ += "{\"tag\": " + std::to_string(p.tag) + ", \"property\": " + std::to_string(p.number) +
                       ", \"frame\": " + (known ? "\"" + std::string(known->frame) + "\"" : "null") +
                       ", \"name\": " + (p.hasName ? jsonString(p.name) : "null") +
                       ", \"value\": " + jsonString(p.value) + ", \"fields\": " + jsonFields(known, p) + "}";
    }
    void onText(const std::u32string& text) override {
        if (!text_.empty()) text_ += ", ";
        text_ += jsonString(text);
    }
    void onFinish() override {
        std::string failures;
        for (uint32_t code : failures_) failures += (failures.empty() ? "" : ", ") + std::to_string(code);
        bool utf8 = true;
        std::u32string readable = decodeUtf8(file_, &utf8);
        std::string tags;
        for (const std::string& name : tagNames(tags_)) tags += (tags.empty() ? "\"" : ", \"") + name + "\"";
        out_ += "{\"file\": " + jsonString(readable) +
                ", \"file_bytes\": " + (utf8 ? std::string("null") : "\"" + hexBytes(file_) + "\"") +
                ", \"open\": " + std::to_string(openStatus_) + ", \"tags\": [" + tags + "], \"properties\": [" +
                properties_ + "], \"text\": [" + text_ + "], \"failures\": [" + failures +
                "], \"breaks\": " + std::to_string(frameBreaks_) + "}\n";
    }

private:
    // The fields as the text output decodes them: text as strings (control
    // characters escaped as there; the exact characters are in "value"),
    // integers as numbers, other bytes as hex strings; null for text
    // throughout.
    static std::string jsonFields(const PropertyLabel* known, const Property& p) {
        std::vector<ShownField> fields;
        if (!showFields(known, p.number, p.value, fields)) return "null";
        std::string out;
        for (const ShownField& field : fields) {
            if (field.kind == ShownField::Separator) continue;
            out += out.empty() ? "[" : ", ";
            switch (field.kind) {
                case ShownField::Text: out += jsonString(decodeUtf8(humanString(field.text))); break;
                case ShownField::Hex: out += "\"" + field.hex + "\""; break;
                default: out += std::to_string(field.number); break;
            }
        }
        return out.empty() ? "[]" : out + "]";
    }

    static std::string hexBytes(const std::string& bytes) {
        static const char kDigits[] = "0123456789abcdef";
        std::string out;
        for (unsigned char b : bytes) {
            out += kDigits[b >> 4];
            out += kDigits[b & 15];
        }
        return out;
    }

    std::string file_;
    TagScan tags_;
    std::string properties_;
    std::string text_;
};

// ------------------------------------------------------------------ trace

class TracePrinter : public Printer {
public:
    TracePrinter(std::string file, bool several) : file_(std::move(file)), several_(several) {}

    void streamOpened(int32_t status) override {
        if (several_) out_ += "# " + escapeName(file_) + "\n";
        out_ += "VwStreamOpen " + std::to_string(status) + "\n";
    }
    void putChar(uint32_t code) override { line("PutChar", {code}); }
    void putSpecialChar(uint32_t code) override { line("PutSpecialChar", {code}); }
    void putBreak(uint32_t type, uint32_t zero, int16_t answer) override {
        out_ += "PutBreak " + std::to_string(type) + " " + std::to_string(zero);
        // Only a stop shows the answer, so that stopping changes nothing else.
        if (answer != 0) out_ += " -> " + std::to_string(answer);
        out_ += '\n';
    }
    void putSectionType(uint32_t a, uint32_t b, uint32_t c) override { line("PutSectionType", {a, b, c}); }
    void reportFailure(uint32_t code) override { line("ReportFailure", {code}); }
    void beginTag(uint32_t type, int32_t id, const uint32_t* data) override {
        out_ += "BeginTag " + std::to_string(type) + " " + std::to_string(id) + " " +
                (data ? std::to_string(*data) : std::string("null")) + "\n";
    }
    void endTag(uint32_t type, int32_t id) override {
        out_ += "EndTag " + std::to_string(type) + " " + std::to_string(id) + "\n";
    }
    void setCharSet(uint32_t charSet) override { line("SetCharSet", {charSet}); }
    void putSectionInfo(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override {
        line("PutSectionInfo", {a, b, c, d});
    }
    void finish() override {}

private:
    void line(const char* name, std::initializer_list<uint32_t> arguments) {
        out_ += name;
        for (uint32_t a : arguments) out_ += " " + std::to_string(a);
        out_ += '\n';
    }

    std::string file_;
    bool several_;
};

}  // namespace

std::unique_ptr<Printer> makePrinter(Format format, const std::string& file, bool several, const TagScan& tags) {
    switch (format) {
        case Format::Json: return std::make_unique<JsonPrinter>(file, tags);
        case Format::Trace: return std::make_unique<TracePrinter>(file, several);
        case Format::Human: break;
    }
    return std::make_unique<HumanPrinter>(file, tags);
}

TagScan scanTags(int fd) {
    TagScan scan;
    if (fd < 0) return scan;
    scan.readable = true;

    // ID3v2 tags back to back from offset 0, each found at the end of the last.
    uint64_t offset = 0;
    for (int count = 0; count < 64; ++count) {
        unsigned char header[10];
        if (::pread(fd, header, sizeof header, static_cast<off_t>(offset)) != static_cast<ssize_t>(sizeof header) ||
            header[0] != 'I' || header[1] != 'D' || header[2] != '3')
            break;
        scan.v2Versions.push_back(header[3]);
        uint32_t size =
            (header[6] & 0x7Fu) << 21 | (header[7] & 0x7Fu) << 14 | (header[8] & 0x7Fu) << 7 | (header[9] & 0x7Fu);
        offset += sizeof header + size;
    }

    struct stat info;
    const off_t end = ::fstat(fd, &info) == 0 ? info.st_size : 0;
    unsigned char trailer[128];
    if (end >= 128 && ::pread(fd, trailer, sizeof trailer, end - 128) == static_cast<ssize_t>(sizeof trailer) &&
        trailer[0] == 'T' && trailer[1] == 'A' && trailer[2] == 'G')
        scan.v1 = trailer[125] == 0 && trailer[126] != 0 ? TagScan::V1Track : TagScan::V1Plain;
    return scan;
}

bool TagScan::readableV2() const { return !v2Versions.empty() && v2Versions[0] >= 2 && v2Versions[0] <= 4; }

std::vector<std::string> tagNames(const TagScan& scan) {
    std::vector<std::string> names;
    for (uint8_t version : scan.v2Versions) names.push_back("ID3v2." + std::to_string(version));
    if (scan.v1 != TagScan::V1None) names.push_back(scan.v1 == TagScan::V1Track ? "ID3v1.1" : "ID3v1");
    return names;
}

std::string describeTags(const TagScan& scan) {
    if (!scan.readable) return "unreadable";
    std::string tags;
    for (const std::string& name : tagNames(scan)) tags += (tags.empty() ? "" : ", ") + name;
    return tags.empty() ? "no tag" : tags;
}

}  // namespace id3dump
