// Gathering the calls of one file into what the printers show: properties
// (with the tag each came from) and their fields and values apart, as the
// filter marks them, text outside any property where it came, failures,
// frame breaks, and warnings for damage the file's own headers and the
// filter's reads show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display.h"
#include "printer.h"
#include "scan.h"

namespace id3dump {

struct Property {
    int32_t tag = 0;
    uint32_t number = 0;
    bool hasName = false;
    std::u32string name;
    std::u32string value;           // the characters as sent
    std::vector<FieldValues> fields{FieldValues{U""}};  // the same, apart: each field's values
    bool nameUnicode = false;   // a Unicode bracket was opened inside the name
    bool valueUnicode = false;  // ... or in the value
    long source = -1;           // the tag it came from: its place in TagScan::v2, v2.size() the trailer
    bool cutShort = false;      // its frame ends past the end of the file

    bool fromTrailer(const TagScan& scan) const { return source == static_cast<long>(scan.v2.size()); }
};

// The display a property's fields are read by: its row's, a named frame's,
// a user-defined frame's; the trailer's plain fields are one field each.
const Display& displayOf(const Property& p, const TagScan& scan);

// Characters sent outside any property (the people list), and where.
struct LooseText {
    std::u32string text;
    std::vector<FieldValues> fields{FieldValues{U""}};
    size_t before = 0;  // the number of properties sent before it
    long source = -1;   // the tag it came from, as a property's
};

struct FileRecord {
    int32_t openStatus = 0;
    std::vector<Property> properties;
    std::vector<LooseText> text;
    std::vector<uint32_t> failures;
    uint64_t breaks = 0;
    std::vector<std::string> warnings;
};

// A printer that shows content: collects the file, then prints it at the end.
class Collector : public Printer {
public:
    Collector(std::string file, const TagScan& scan) : file_(std::move(file)), scan_(scan) {}

    void streamOpened(int32_t status) override;
    void putChar(uint32_t code) override;
    void putSpecialChar(uint32_t code) override;
    void putBreak(uint32_t type, uint32_t zero, int16_t answer) override;
    void frameEnds(uint64_t next, uint64_t tagEnd) override;
    void putSectionType(uint32_t, uint32_t, uint32_t) override;
    void reportFailure(uint32_t code) override;
    void beginTag(uint32_t type, int32_t id, const uint32_t* data) override;
    void endTag(uint32_t type, int32_t id) override;
    void setCharSet(uint32_t charSet) override;
    void putSectionInfo(uint32_t, uint32_t, uint32_t, uint32_t) override;
    void finish() override;

protected:
    virtual void onOpened(int32_t) {}
    virtual void onFinish(const FileRecord& record) = 0;

    const std::string file_;
    const TagScan scan_;

private:
    std::u32string& target();
    std::vector<FieldValues>* targetFields();
    void append(char32_t c);
    void flush();
    void endProperty();
    void endTextRun();
    void addWarnings();

    FileRecord record_;
    uint32_t charSet_ = CharSetLatin1;
    char32_t pendingHigh_ = 0;  // a UTF-16 high surrogate waiting for its low one
    bool inProperty_ = false;
    bool inName_ = false;
    Property current_;
    LooseText text_;
    unsigned separatorLeft_ = 0;  // characters of a marked separator still to come
    size_t framed_ = 0;  // properties whose frame's end is known
    size_t textFramed_ = 0;  // the same for text outside properties
    std::vector<uint64_t> frameStops_;  // per ID3v2 tag: where its last frame ended, 0 before any
};

}  // namespace id3dump
