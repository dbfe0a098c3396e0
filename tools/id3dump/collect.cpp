#include "collect.h"

#include "escape.h"
#include "plan.h"

namespace id3dump {

void Collector::streamOpened(int32_t status) {
    record_.openStatus = status;
    onOpened(status);
}

// Codes become code points by the character set in force: Latin-1 codes are
// U+0000 to U+00FF, Unicode codes are UTF-16 units whose surrogate pairs are
// joined; anything that cannot stand becomes U+FFFD.
void Collector::putChar(uint32_t code) {
    std::u32string& out = target();
    if (charSet_ != CharSetUnicode) {
        flush();
        out += code <= 0xFF ? static_cast<char32_t>(code) : ReplacementCharacter;
        return;
    }
    if (pendingHigh_) {
        if (code >= 0xDC00 && code <= 0xDFFF) {
            out += 0x10000 + ((pendingHigh_ - 0xD800) << 10) + (code - 0xDC00);
            pendingHigh_ = 0;
            return;
        }
        flush();
    }
    if (code >= 0xD800 && code <= 0xDBFF)
        pendingHigh_ = static_cast<char32_t>(code);
    else if ((code >= 0xDC00 && code <= 0xDFFF) || code > 0xFFFF)
        out += ReplacementCharacter;
    else
        out += static_cast<char32_t>(code);
}

void Collector::putSpecialChar(uint32_t code) {
    flush();
    if (code == SpecialLineBreak) target() += U'\n';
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
void Collector::frameEnds(uint64_t next) {
    const long place = next ? scan_.tagAt(next - 1) : -1;
    for (size_t i = framed_; i < record_.properties.size(); ++i) {
        record_.properties[i].source = place;
        record_.properties[i].cutShort = next > scan_.fileBytes;
    }
    framed_ = record_.properties.size();
}

void Collector::finish() {
    flush();
    endProperty();
    endTextRun();
    // No frame break follows the trailer's properties.
    for (size_t i = framed_; i < record_.properties.size(); ++i)
        record_.properties[i].source = scan_.v1 != TagScan::V1None ? long(scan_.v2.size()) : -1;
    for (size_t i = 0; i < scan_.v2.size(); ++i) {
        if (!scan_.cutShort(i)) continue;
        const TagScan::V2Tag& tag = scan_.v2[i];
        record_.warnings.push_back("ID3v2." + std::to_string(tag.version) + " tag at offset " +
                                   std::to_string(tag.offset) + " claims " + std::to_string(tag.claimed) +
                                   " bytes, but the file ends after " + std::to_string(scan_.fileBytes));
    }
    record_.warnings.insert(record_.warnings.end(), scan_.frameWarnings.begin(), scan_.frameWarnings.end());
    for (const Property& p : record_.properties) {
        if (!p.cutShort) continue;
        const PropertyInfo* info = findProperty(p.number);
        const std::string frame = info ? "frame " + info->frame
                                  : p.hasName ? "frame \"" + utf8Of(p.name) + "\""
                                              : std::string("user-defined frame");
        record_.warnings.push_back(frame + " (tag id " + std::to_string(p.tag) + ") is cut short by the end of the file");
    }
    onFinish(record_);
}

std::u32string& Collector::target() {
    if (!inProperty_) return text_;
    return inName_ ? current_.name : current_.value;
}

void Collector::flush() {
    if (pendingHigh_) target() += ReplacementCharacter;
    pendingHigh_ = 0;
}

void Collector::endProperty() {
    if (!inProperty_) return;
    inProperty_ = inName_ = false;
    record_.properties.push_back(current_);
}

void Collector::endTextRun() {
    if (text_.empty()) return;
    record_.text.push_back(text_);
    text_.clear();
}

}  // namespace id3dump
