#include "collect.h"

#include <algorithm>

#include "escape.h"

namespace id3dump {

const Display& displayOf(const Property& p, const TagScan& scan) {
    if (p.hasName) return isNamedFrameId(p.name) ? namedFrameDisplay(utf8Of(p.name)) : userDefinedDisplay();
    const PropertyInfo* info = findProperty(p.number);
    if (!info || (p.fromTrailer(scan) && !info->display->oneField())) return userDefinedDisplay();
    return *info->display;
}

void Collector::streamOpened(int32_t status) {
    record_.openStatus = status;
    onOpened(status);
}

// Codes become code points by the character set in force: Latin-1 codes are
// U+0000 to U+00FF, Unicode codes are UTF-16 units whose surrogate pairs are
// joined; anything that cannot stand becomes U+FFFD.
void Collector::putChar(uint32_t code) {
    if (charSet_ != CharSetUnicode) {
        flush();
        append(code <= 0xFF ? static_cast<char32_t>(code) : ReplacementCharacter);
        return;
    }
    if (pendingHigh_) {
        if (code >= 0xDC00 && code <= 0xDFFF) {
            append(0x10000 + ((pendingHigh_ - 0xD800) << 10) + (code - 0xDC00));
            pendingHigh_ = 0;
            return;
        }
        flush();
    }
    if (code >= 0xD800 && code <= 0xDBFF)
        pendingHigh_ = static_cast<char32_t>(code);
    else if ((code >= 0xDC00 && code <= 0xDFFF) || code > 0xFFFF)
        append(ReplacementCharacter);
    else
        append(static_cast<char32_t>(code));
}

// A mark ends a field or a value; the separator after it (one space, or
// " / ") belongs to neither.
void Collector::putSpecialChar(uint32_t code) {
    flush();
    if (code == SpecialLineBreak) append(U'\n');
    std::vector<FieldValues>* fields = targetFields();
    if (!fields) return;
    if (code == SpecialFieldMark) {
        fields->push_back(FieldValues{U""});
        separatorLeft_ = 1;
    } else if (code == SpecialValueMark) {
        fields->back().push_back(U"");
        separatorLeft_ = 3;
    }
}

void Collector::putBreak(uint32_t type, uint32_t, int16_t) {
    flush();
    endTextRun();
    if (type == BreakFrame) record_.breaks++;
}

void Collector::putSectionType(uint32_t, uint32_t, uint32_t) { flush(); }
void Collector::putSectionInfo(uint32_t, uint32_t, uint32_t, uint32_t) { flush(); }

void Collector::reportFailure(uint32_t code) {
    flush();
    record_.failures.push_back(code);
}

void Collector::beginTag(uint32_t type, int32_t id, const uint32_t* data) {
    flush();
    if (type == TagTypeProperty) {
        endProperty();
        endTextRun();
        inProperty_ = true;
        current_ = Property{};
        current_.tag = id;
        current_.number = data ? *data : 0;
    } else if (type == TagTypePropertyName && inProperty_) {
        inName_ = true;
        current_.hasName = true;
    }
}

void Collector::endTag(uint32_t type, int32_t) {
    flush();
    if (type == TagTypeProperty)
        endProperty();
    else if (type == TagTypePropertyName)
        inName_ = false;
}

void Collector::setCharSet(uint32_t charSet) {
    flush();
    charSet_ = charSet;
    if (inProperty_ && charSet == CharSetUnicode) (inName_ ? current_.nameUnicode : current_.valueUnicode) = true;
}

// The properties since the last frame break are that frame's: the tag
// holding its last byte is theirs.
void Collector::frameEnds(uint64_t next, uint64_t tagEnd) {
    const long place = next ? scan_.tagAt(next - 1) : -1;
    // The frame's own tag is the one that ends where the walk says its tag ends.
    frameStops_.resize(scan_.v2.size());
    for (size_t i = 0; i < scan_.v2.size(); ++i)
        if (scan_.v2[i].offset + scan_.v2[i].claimed == tagEnd) frameStops_[i] = std::max(frameStops_[i], next);
    for (size_t i = framed_; i < record_.properties.size(); ++i) {
        record_.properties[i].source = place;
        record_.properties[i].cutShort = next > scan_.fileBytes;
    }
    framed_ = record_.properties.size();
    endTextRun();
    for (; textFramed_ < record_.text.size(); ++textFramed_) record_.text[textFramed_].source = place;
}

void Collector::finish() {
    flush();
    endProperty();
    endTextRun();
    // No frame break follows the trailer's properties.
    for (size_t i = framed_; i < record_.properties.size(); ++i)
        record_.properties[i].source = scan_.v1 != TagScan::V1None ? long(scan_.v2.size()) : -1;
    addWarnings();
    onFinish(record_);
}

// Every warning of a file is made here, one check after another, from the
// tags' own headers (the scan), where the walk's frames ended and the
// properties. Texts are short and stable: scripts match them.
void Collector::addWarnings() {
    std::vector<std::string>& warnings = record_.warnings;
    frameStops_.resize(scan_.v2.size());
    for (size_t i = 0; i < scan_.v2.size(); ++i) {
        const TagScan::V2Tag& tag = scan_.v2[i];
        const std::string name = "ID3v2." + std::to_string(tag.version) + " tag at offset " + std::to_string(tag.offset);
        if (scan_.cutShort(i))
            warnings.push_back(name + " claims " + std::to_string(tag.claimed) + " bytes, but the file ends after " +
                               std::to_string(scan_.fileBytes));
        // The frames stopped at a 0 byte (or no header fitted) where bytes
        // other than 0 follow; in a tag the file cuts short, the cut says why.
        const uint64_t stop = frameStops_[i];
        if (stop && stop < tag.zerosFrom && !scan_.cutShort(i))
            warnings.push_back(name + ": its padding at offset " + std::to_string(stop) + " holds data up to offset " +
                               std::to_string(tag.zerosFrom));
    }
    record_.warnings.insert(record_.warnings.end(), scan_.frameWarnings.begin(), scan_.frameWarnings.end());
    for (const Property& p : record_.properties) {
        if (!p.cutShort) continue;
        const PropertyInfo* info = findProperty(p.number);
        const std::string frame = info ? "frame " + info->frame
                                  : p.hasName ? "frame \"" + utf8Of(p.name) + "\""
                                              : std::string("user-defined frame");
        warnings.push_back(frame + " (tag id " + std::to_string(p.tag) + ") is cut short by the end of the file");
    }
}

std::u32string& Collector::target() {
    if (!inProperty_) return text_.text;
    return inName_ ? current_.name : current_.value;
}

std::vector<FieldValues>* Collector::targetFields() {
    if (!inProperty_) return &text_.fields;
    return inName_ ? nullptr : &current_.fields;
}

void Collector::append(char32_t c) {
    target() += c;
    std::vector<FieldValues>* fields = targetFields();
    if (!fields) return;
    if (separatorLeft_) {
        --separatorLeft_;
        return;
    }
    fields->back().back() += c;
}

void Collector::flush() {
    if (pendingHigh_) append(ReplacementCharacter);
    pendingHigh_ = 0;
}

void Collector::endProperty() {
    if (!inProperty_) return;
    inProperty_ = inName_ = false;
    separatorLeft_ = 0;
    record_.properties.push_back(current_);
}

void Collector::endTextRun() {
    separatorLeft_ = 0;
    if (text_.text.empty()) return;
    text_.before = record_.properties.size();
    record_.text.push_back(text_);
    text_ = LooseText{};
}

}  // namespace id3dump
