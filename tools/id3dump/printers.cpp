/*
 * Turns the calls that an OutputSink receives for one file into text: lines for people, a JSON
 * object, a table row or a trace. The human, JSON and table printers derive from Collector and
 * write from the finished FileRecord in onFinish, together with the scan of the file's tags; the
 * trace printer writes a line as each call arrives and keeps no record. All of them append to
 * out_, and makePrinter chooses the class. unreadableLine builds its line without a printer, so
 * its JSON keys and its table columns have to match what JsonPrinter and TablePrinter write.
 */
#include "printers.h"

#include <cstdio>

#include "collect.h"
#include "escape.h"
#include "keys.h"
#include "names.h"

namespace id3dump {

namespace {

// A number for JSON to five decimals, enough for a millisecond in seconds and
// for a step of 1/512 dB, without trailing zeros.
std::string decimal(double value) {
    // Five decimals are printed first and then cut back: 205 becomes "205.00000", then "205.",
    // then "205", and 1/512 becomes "0.00195".
    char text[64];
    std::snprintf(text, sizeof text, "%.5f", value);
    // The decimal point stops the loop below, so 100 keeps the zeros in front of it.
    std::string out = text;
    while (out.back() == '0') out.pop_back();
    // A number ending in a bare point is not valid JSON.
    if (out.back() == '.') out.pop_back();
    // A tiny negative value such as -0.000001 rounds to "-0.00000" and would otherwise be left as
    // "-0".
    return out == "-0" ? "0" : out;
}

// ------------------------------------------------------------------ human

constexpr size_t kLabelWidth = 30;
// Mirrors the layout that line() prints: tag number in 6, two spaces, frame in 4, two spaces,
// label padded to 30, one space, which makes 45. Change it together with the format there, or text
// that humanString lays out by this column no longer fits the value column.
constexpr size_t kValueColumn = 6 + 2 + 4 + 2 + kLabelWidth + 1;

// Values in role and name pairs: "producer: Ann; mixer: Bo".
std::string peopleText(const FieldValues& parts) {
    // One value alone has no partner and is shown without a colon; no value at all gives an empty
    // string.
    if (parts.size() < 2) return parts.empty() ? "" : humanString(parts[0]);
    std::string out;
    for (size_t i = 0; i + 1 < parts.size(); i += 2)
        out += (i ? "; " : "") + humanString(parts[i]) + ": " + humanString(parts[i + 1]);
    // An odd count leaves the last value without a partner, so "producer", "Ann", "mixer" reads
    // "producer: Ann; mixer". At least one pair is in out by now, so the leading "; " has
    // something to follow.
    if (parts.size() % 2) out += "; " + humanString(parts.back());
    return out;
}

// The separator depends on out being non-empty, so leading values that render as nothing leave no
// slash behind, while an empty value further on does.
std::string humanValues(const FieldValues& values, bool lines) {
    std::string out;
    for (const std::u32string& v : values) out += (out.empty() ? "" : " / ") + humanString(v, lines, kValueColumn);
    return out;
}

// A field by its reading: genre numbers with their names ("(17)Rock
// [Rock]"), a length with its duration ("205000 [3:25.000]"), people in
// pairs, a picture type with its name, a duration.
std::string humanField(const ShownField& f) {
    // The kind tells which member of the field holds its value (values, hex, decibels or number);
    // show only refines how that value is dressed up.
    const Show show = f.display->show;
    switch (f.kind) {
        case ShownField::Text: {
            if (show == Show::People) return peopleText(f.values);
            // The first value alone decides whether there is a caption, so values must hold at
            // least one entry. An empty caption returns "" without the colon, which is what
            // humanFields tests to drop the field.
            if (show == Show::Caption) return f.values[0].empty() ? "" : humanValues(f.values, false) + ":";
            std::string out = humanValues(f.values, show == Show::Lines);
            if (show == Show::Genre) {
                // The names of all values share one bracket behind the joined values: names A and
                // B end the text in " [A, B]". Without a name there is no bracket.
                std::vector<std::string> names;
                for (const std::u32string& v : f.values)
                    for (const std::string& name : genreNames(v)) names.push_back(name);
                for (size_t i = 0; i < names.size(); ++i) out += (i == 0 ? " [" : ", ") + names[i];
                if (!names.empty()) out += "]";
            } else if (show == Show::Length && f.values.size() == 1 && !f.values[0].empty() && f.values[0].size() <= 12 &&
                       f.values[0].find_first_not_of(U"0123456789") == std::u32string::npos) {
                // The conditions above admit one value of 1 to 12 digits, so std::stoull can
                // neither throw nor overflow 64 bits. Anything else keeps its plain text without a
                // duration.
                out += " [" + durationText(std::stoull(utf8Of(f.values[0]))) + "]";
            }
            return out;
        }
        case ShownField::Hex: return f.hex;
        case ShownField::Decibels: {
            char text[32];
            // The plus sign is forced, so a raise of 6 reads "+6.00 dB" and cannot be mistaken for
            // a bare amount.
            std::snprintf(text, sizeof text, "%+.2f dB", f.decibels);
            return text;
        }
        case ShownField::Number:
            if (show == Show::Milliseconds) return durationText(f.number);
            if (show == Show::PictureType) {
                // A null name means that the number has none; the number then stands alone,
                // without brackets.
                const char* name = pictureTypeName(static_cast<unsigned>(f.number));
                return std::to_string(f.number) + (name ? std::string(" [") + name + "]" : "");
            }
            return std::to_string(f.number);
    }
    return "";
}

// Fields one space apart, as the filter sends them; an empty description
// leaves no trace.
std::string humanFields(const Display& display, const std::vector<FieldValues>& sent) {
    // The values of all fields are strung into one list before pairing, so a role in one field
    // meets the name in the next: fields "producer" and "Ann" give "producer: Ann". Rendering each
    // field by itself would lose the pairs.
    if (!display.repeated.empty() && display.repeated[0].show == Show::People) {  // pairs, one field each
        FieldValues people;
        for (const ShownField& field : shownFields(display, sent)) people.insert(people.end(), field.values.begin(), field.values.end());
        return peopleText(people);
    }
    std::string out;
    // A flag is used instead of testing out, because a field that renders as nothing still counts
    // and keeps its space. Only an empty caption is skipped together with its space.
    bool first = true;
    for (const ShownField& field : shownFields(display, sent)) {
        const std::string shown = humanField(field);
        if (field.display->show == Show::Caption && shown.empty()) continue;
        if (!first) out += ' ';
        out += shown;
        first = false;
    }
    return out;
}

// Writes the heading line when the stream opens and the rest in onFinish, where group() puts a
// line naming the tag ahead of the rows that came from it.
class HumanPrinter : public Collector {
public:
    using Collector::Collector;

protected:
    // A status other than 0 gets no heading line.
    void onOpened(int32_t status) override {
        if (status == 0) out_ += escapeName(file_) + ": " + describeTags(scan_) + "\n";
    }
    // Merges two lists: loose text whose before equals i goes ahead of property i. The loop runs
    // one step beyond the last property to catch text that came after it: with two properties and
    // texts at 0 and 2 the order is text, first, second, text. This relies on record.text being
    // sorted by before, since loose only moves forward.
    void onFinish(const FileRecord& record) override {
        size_t loose = 0;
        for (size_t i = 0; i <= record.properties.size(); ++i) {
            for (; loose < record.text.size() && record.text[loose].before == i; ++loose) {
                group(record.text[loose].source);
                line("", "-", "text", humanFields(looseTextDisplay(), record.text[loose].fields));
            }
            // The extra step was for trailing text only; there is no property at this index.
            if (i == record.properties.size()) break;
            group(record.properties[i].source);
            property(record.properties[i]);
        }
        // Failures belong to the file's output and are marked "!" in the frame column, while
        // warnings go to warnings_, which is taken separately.
        for (uint32_t code : record.failures)
            line("", "!", "failure", std::to_string(code) + (code == FailureShortV1Tag ? " (short ID3v1 tag)" : ""));
        for (const std::string& warning : record.warnings) warnings_ += escapeName(file_) + ": warning: " + warning + "\n";
    }

private:
    // The lines of each tag under a line naming it: "  ID3v2.3 at offset 0".
    void group(long source) {
        // A negative source belongs to no known tag and stays under the current heading. If
        // sources alternate, such as 0, 1, 0, the heading of tag 0 is printed again.
        if (source == shownSource_ || source < 0) return;
        shownSource_ = source;
        // tagNames lists the entries of scan_.v2 first and the ID3v1 tag last, so a source indexes
        // the names directly, and one equal to scan_.v2.size() means the ID3v1 tag.
        const std::vector<std::string> names = tagNames(scan_);
        if (static_cast<size_t>(source) >= names.size()) return;
        const uint64_t offset = static_cast<size_t>(source) < scan_.v2.size() ? scan_.v2[static_cast<size_t>(source)].offset
                                                                            : scan_.fileBytes - 128;
        out_ += "  " + names[static_cast<size_t>(source)] + " at offset " + std::to_string(offset) + "\n";
    }

    // Starts at -1, which is no tag's index, so the first tag that sends something gets its
    // heading.
    long shownSource_ = -1;

    // Frame and label come from the first case that fits: a property found by its number, a
    // user-defined one whose name is itself a frame id, any other user-defined one under its
    // quoted name, and last the bare number with "?" as its frame.
    void property(const Property& p) {
        const PropertyInfo* info = findProperty(p.number);
        std::string frame, label;
        if (info) {
            // ID3v2.4 moved the year and the original year into frames of their own.
            const bool v24 = p.source >= 0 && static_cast<size_t>(p.source) < scan_.v2.size() &&
                             scan_.v2[static_cast<size_t>(p.source)].version == 4;
            frame = v24 ? info->frameV24 : info->frame;
            // The key is looked up by info->frame and not by the ID3v2.4 id chosen above, so a
            // property has the same label in either version.
            const char* key = keyOfFrame(info->frame);
            label = key ? keyLabel(key) : info->label;
        } else if (p.number >= FirstUserDefinedProperty && p.hasName && isNamedFrameId(p.name)) {
            frame = utf8Of(p.name);
            const char* key = keyOfFrame(frame);
            label = key ? keyLabel(key) : namedFrameDisplay(frame).label;
        } else if (p.number >= FirstUserDefinedProperty) {
            frame = "user";  // TXXX and WXXX send the same shape: the host cannot tell them apart
            label = p.hasName ? "\"" + humanString(p.name) + "\"" : "user-defined";
        } else {
            frame = "?";
            label = "property " + std::to_string(p.number);
        }
        line(std::to_string(p.tag), frame, label, humanFields(displayOf(p, scan_), p.fields));
    }

    // One row: tag "1" and frame "TIT2" make a head of 14 characters, the label is padded to 30,
    // and the value starts after 45. An empty value ends the row right after the label, without
    // trailing blanks. A longer tag or frame pushes the columns to the right.
    void line(const std::string& tag, const std::string& frame, const std::string& label, const std::string& value) {
        char head[64];
        std::snprintf(head, sizeof head, "%6s  %-4s  ", tag.c_str(), frame.c_str());
        out_ += head;
        out_ += label;
        if (!value.empty()) {
            // Labels are ASCII except user-defined names; padding by bytes
            // keeps the common case aligned.
            if (label.size() < kLabelWidth) out_.append(kLabelWidth - label.size(), ' ');
            out_ += ' ';
            out_ += value;
        }
        out_ += '\n';
    }
};

// ------------------------------------------------------------------ json

std::string jsonText(const std::string& utf8) { return jsonString(decodeUtf8(utf8)); }

// The items must already be JSON, since nothing is quoted or escaped here. No items give "[]".
std::string jsonList(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
    return "[" + out + "]";
}

// A single value stands as a plain string; none or several become a list. So "A" alone gives "A"
// in quotes, two values give a list of two and no value gives [], and a reader of the JSON has to
// accept both shapes.
std::string jsonValues(const std::vector<std::string>& values) {
    if (values.size() == 1) return jsonText(values[0]);
    std::vector<std::string> items;
    for (const std::string& v : values) items.push_back(jsonText(v));
    return jsonList(items);
}

// The file's own keys, the same in every line, the unreadable ones included.
std::string jsonFile(const std::string& file) {
    // Opens the object and leaves it open; the callers append the other keys and the closing
    // brace. A name that is not UTF-8 loses bytes in "file", so "file_bytes" then carries the name
    // as hex digits, and is null otherwise.
    bool utf8 = true;
    std::u32string readable = decodeUtf8(file, &utf8);
    return "{\"file\": " + jsonString(readable) +
           ", \"file_bytes\": " + (utf8 ? std::string("null") : "\"" + hexDigits(file) + "\"");
}

// The same string-or-list rule as jsonValues, for values held as UTF-32.
std::string jsonValueList(const FieldValues& values) {
    if (values.size() == 1) return jsonString(values[0]);
    std::vector<std::string> items;
    for (const std::u32string& v : values) items.push_back(jsonString(v));
    return jsonList(items);
}

// The fields as the text output decodes them: text as strings (a list of
// strings for a field of several values), integers as numbers, other bytes
// as hex strings; null for a property of one text field.
std::string jsonFields(const Display& display, const std::vector<FieldValues>& sent) {
    if (display.oneTextField()) return "null";
    std::vector<std::string> items;
    // Unlike humanFields this drops no field, not even an empty caption, so a field's place in the
    // list does not shift with its content.
    for (const ShownField& field : shownFields(display, sent)) {
        switch (field.kind) {
            case ShownField::Text: items.push_back(jsonValueList(field.values)); break;
            case ShownField::Hex: items.push_back("\"" + field.hex + "\""); break;
            case ShownField::Number: items.push_back(std::to_string(field.number)); break;
            case ShownField::Decibels: items.push_back(decimal(field.decibels)); break;
        }
    }
    return jsonList(items);
}

// Returns a fragment that begins with a comma, to be set behind a key already written.
std::string jsonCommon(const CommonValues& common) {
    std::vector<std::string> keys, pictures, chapters;
    // An integer key is written bare from its first value, so values must not be empty there and
    // must hold a JSON number. Other keys go through jsonValues and are quoted.
    for (const CommonKey& key : common.keys)
        keys.push_back("\"" + key.key + "\": " + (key.integer ? key.values[0] : jsonValues(key.values)));
    for (const Picture& p : common.pictures)
        pictures.push_back("{\"type\": " + jsonText(p.type) + ", \"mime\": " + jsonText(p.mime) +
                           ", \"description\": " + jsonText(p.description) + "}");
    for (const Chapter& c : common.chapters)
        chapters.push_back("{\"id\": " + jsonText(c.id) + ", \"start\": " + decimal(c.start) +
                           ", \"end\": " + decimal(c.end) + ", \"title\": " + jsonText(c.title) + "}");
    std::string out;
    for (const std::string& k : keys) out += (out.empty() ? "" : ", ") + k;
    return ", \"common\": {" + out + "}, \"pictures\": " + jsonList(pictures) + ", \"chapters\": " + jsonList(chapters);
}

class JsonPrinter : public Collector {
public:
    using Collector::Collector;
    // Only stores the text: the object is written once, in onFinish, so an error has to arrive
    // before that to be shown.
    void failed(const std::string& error) override { error_ = error; }

protected:
    void onFinish(const FileRecord& record) override {
        std::vector<std::string> tags, properties, text, failures, warnings;
        // Quoting without escaping is enough here, because tagNames builds the names from fixed
        // words and version numbers.
        for (const std::string& name : tagNames(scan_)) tags.push_back("\"" + name + "\"");
        for (const Property& p : record.properties) {
            const PropertyInfo* info = findProperty(p.number);
            properties.push_back("{\"tag\": " + std::to_string(p.tag) + ", \"property\": " + std::to_string(p.number) +
                                 ", \"frame\": " + (info ? "\"" + info->frame + "\"" : std::string("null")) +
                                 ", \"name\": " + (p.hasName ? jsonString(p.name) : "null") +
                                 ", \"value\": " + jsonString(p.value) + ", \"fields\": " + jsonFields(displayOf(p, scan_), p.fields) + "}");
        }
        for (const LooseText& run : record.text) text.push_back(jsonString(run.text));
        // Text outside any property stands where it came, among the properties.
        for (size_t i = record.text.size(); i-- > 0;) {
            // Going from the last run to the first keeps each remaining before valid, as
            // insertions happen only at or behind it. With properties p0 and p1 and runs at 0 and
            // 1, the second run gives p0 r1 p1 and the first then r0 p0 r1 p1. Runs with the same
            // before also keep their order.
            const LooseText& run = record.text[i];
            properties.insert(properties.begin() + static_cast<long>(run.before),
                              "{\"tag\": null, \"property\": null, \"frame\": null, \"name\": null, \"value\": " +
                                  jsonString(run.text) + ", \"fields\": " + jsonFields(looseTextDisplay(), run.fields) + "}");
        }
        for (uint32_t code : record.failures) failures.push_back(std::to_string(code));
        for (const std::string& warning : record.warnings) warnings.push_back(jsonText(warning));
        // Each key is written even when it has nothing to show. unreadableLine spells out the same
        // keys by hand, so a key added here must be added there.
        out_ += jsonFile(file_) + ", \"open\": " + std::to_string(record.openStatus) + ", \"tags\": " + jsonList(tags) +
                jsonCommon(commonValues(record, scan_)) + ", \"properties\": " + jsonList(properties) +
                ", \"text\": " + jsonList(text) + ", \"failures\": " + jsonList(failures) +
                ", \"breaks\": " + std::to_string(record.breaks) + ", \"warnings\": " + jsonList(warnings) +
                ", \"error\": " + (error_.empty() ? "null" : jsonText(error_)) + "}\n";
    }

private:
    std::string error_;
};

// ------------------------------------------------------------------ tables

// Fields a table has besides the common keys.
constexpr const char* kFileFields[] = {"file", "tags", "pictures", "chapters", "warnings", "error"};

// As the separator depends on out, empty items at the front vanish: "" and "a" give just "a".
std::string joined(const std::vector<std::string>& items, const char* between) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : between) + item;
    return out;
}

// The separator goes by position and not by content, so an empty cell keeps its place and the
// later cells stay under their headers.
std::string row(Format format, const std::vector<std::string>& cells) {
    std::string out;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i) out += format == Format::Csv ? ',' : '\t';
        out += format == Format::Csv ? csvCell(cells[i]) : tsvCell(cells[i]);
    }
    return out + (format == Format::Csv ? "\r\n" : "\n");
}

// A file name in a cell: UTF-8, a byte that is not UTF-8 as U+FFFD.
std::string cellName(const std::string& file) { return utf8Of(decodeUtf8(file)); }

// Gives one row per file with the cells in the order of columns_. The header row is not written
// here but comes from tableHeader.
class TablePrinter : public Collector {
public:
    // The columns are copied into the printer, so the caller's list need not outlive it.
    TablePrinter(Format format, std::string file, const TagScan& scan, const std::vector<std::string>& columns)
        : Collector(std::move(file), scan), format_(format), columns_(columns) {}
    void failed(const std::string& error) override { error_ = error; }

protected:
    void onFinish(const FileRecord& record) override {
        const CommonValues common = commonValues(record, scan_);
        std::vector<std::string> cells;
        for (const std::string& column : columns_) cells.push_back(cell(column, record, common));
        out_ += row(format_, cells);
        // Warnings are passed on whether or not the table has a "warnings" column.
        for (const std::string& warning : record.warnings) warnings_ += escapeName(file_) + ": warning: " + warning + "\n";
    }

private:
    std::string cell(const std::string& column, const FileRecord& record, const CommonValues& common) const {
        if (column == "file") return cellName(file_);
        if (column == "tags") return joined(tagNames(scan_), ", ");
        if (column == "warnings") return joined(record.warnings, "; ");
        if (column == "error") return error_;
        // A name that matches nothing below, or a common key the file lacks, leaves items empty
        // and so gives an empty cell, not an error.
        std::vector<std::string> items;
        if (column == "pictures")
            for (const Picture& p : common.pictures) items.push_back(p.type);
        // A chapter without a title is listed by its id, so it still counts in the cell.
        if (column == "chapters")
            for (const Chapter& c : common.chapters) items.push_back(c.title.empty() ? c.id : c.title);
        for (const CommonKey& key : common.keys)
            if (key.key == column) items = key.values;
        return joined(items, " / ");
    }

    Format format_;
    std::vector<std::string> columns_;
    std::string error_;
};

// ------------------------------------------------------------------ trace

class TracePrinter : public Printer {
public:
    TracePrinter(std::string file, bool several) : file_(std::move(file)), several_(several) {}

    // The "# name" line appears only when several files are shown; the trace of a single file
    // holds nothing but calls.
    void streamOpened(int32_t status) override {
        if (several_) out_ += "# " + escapeName(file_) + "\n";
        out_ += "VwStreamOpen " + std::to_string(status) + "\n";
    }
    void putChar(uint32_t code) override { line("PutChar", {code}); }
    void putSpecialChar(uint32_t code) override { line("PutSpecialChar", {code}); }
    // Type 2 with a zero answer gives "PutBreak 2 0"; an answer of 5 would add " -> 5".
    void putBreak(uint32_t type, uint32_t zero, int16_t answer) override {
        out_ += "PutBreak " + std::to_string(type) + " " + std::to_string(zero);
        // Only a stop shows the answer, so that stopping changes nothing else.
        if (answer != 0) out_ += " -> " + std::to_string(answer);
        out_ += '\n';
    }
    void putSectionType(uint32_t a, uint32_t b, uint32_t c) override { line("PutSectionType", {a, b, c}); }
    void reportFailure(uint32_t code) override { line("ReportFailure", {code}); }
    // A null pointer is written as "null" to keep it apart from a value of 0. Only the first
    // number that data points to is read.
    void beginTag(uint32_t type, int32_t id, const uint32_t* data) override {
        out_ += "BeginTag " + std::to_string(type) + " " + std::to_string(id) + " " +
                (data ? std::to_string(*data) : std::string("null")) + "\n";
    }
    void endTag(uint32_t type, int32_t id) override {
        // Formatted here and not by line(), which takes unsigned numbers, while id may be
        // negative.
        out_ += "EndTag " + std::to_string(type) + " " + std::to_string(id) + "\n";
    }
    void setCharSet(uint32_t charSet) override { line("SetCharSet", {charSet}); }
    void putSectionInfo(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override {
        line("PutSectionInfo", {a, b, c, d});
    }
    // Nothing is pending, as each call was written when it came.
    void finish() override {}

private:
    // Arguments follow in decimal, each after a space: 1, 2 and 3 give "PutSectionType 1 2 3".
    void line(const char* name, std::initializer_list<uint32_t> arguments) {
        out_ += name;
        for (uint32_t a : arguments) out_ += " " + std::to_string(a);
        out_ += '\n';
    }

    std::string file_;
    bool several_;
};

}  // namespace

// Has to name the same formats for which unreadableLine returns a line.
bool accountsForEveryFile(Format format) { return format == Format::Json || format == Format::Tsv || format == Format::Csv; }

std::unique_ptr<Printer> makePrinter(Format format, const std::string& file, bool several, const TagScan& scan,
                                     const std::vector<std::string>& columns) {
    // Human leaves the switch and is built below, which also makes it the result for a value
    // outside the enum. Only the trace uses several, and only the tables use columns.
    switch (format) {
        case Format::Json: return std::make_unique<JsonPrinter>(file, scan);
        case Format::Tsv:
        case Format::Csv: return std::make_unique<TablePrinter>(format, file, scan, columns);
        case Format::Trace: return std::make_unique<TracePrinter>(file, several);
        case Format::Human: break;
    }
    return std::make_unique<HumanPrinter>(file, scan);
}

std::string unreadableLine(Format format, const std::string& file, const std::string& error,
                           const std::vector<std::string>& columns) {
    // "open" is null here, where a file that was opened has a status number.
    if (format == Format::Json)
        return jsonFile(file) +
               ", \"open\": null, \"tags\": [], \"common\": {}, \"pictures\": [], \"chapters\": [], \"properties\": [], "
               "\"text\": [], \"failures\": [], \"breaks\": 0, \"warnings\": [], \"error\": " +
               jsonText(error) + "}\n";
    if (format != Format::Tsv && format != Format::Csv) return "";
    std::vector<std::string> cells;
    // Columns other than "file" and "error" stay blank, so the row is as wide as the header.
    for (const std::string& column : columns)
        cells.push_back(column == "file" ? cellName(file) : column == "error" ? error : std::string());
    return row(format, cells);
}

// The fixed fields come first, then the common keys. A name added to kFileFields also needs its
// case in TablePrinter::cell, or its column stays empty.
std::vector<std::string> tableFields() {
    std::vector<std::string> fields(std::begin(kFileFields), std::end(kFileFields));
    for (const std::string& key : commonKeyNames()) fields.push_back(key);
    return fields;
}

// The names pass through row() like data, so they get the same separators, escaping and line end.
std::string tableHeader(Format format, const std::vector<std::string>& columns) { return row(format, columns); }

}  // namespace id3dump
