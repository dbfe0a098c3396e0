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
        current_.source = lastRead_ < 0 ? -1 : scan_.tagAt(static_cast<uint64_t>(lastRead_));
        current_.cutShort = cutRead_;
        cutRead_ = false;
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

void Collector::readAt(int64_t offset, uint32_t asked, const uint8_t* got, uint32_t count) {
    lastRead_ = offset;
    if (count >= asked || offset < 0) return;
    const long place = scan_.tagAt(static_cast<uint64_t>(offset));
    if (place < 0 || place >= static_cast<long>(scan_.v2.size()) || !scan_.cutShort(static_cast<size_t>(place)) ||
        static_cast<uint64_t>(offset) + count < scan_.fileBytes)
        return;
    // The filter reads a body with the next frame's header: when no more
    // than that header is missing and what came of it is the start of a
    // frame id, the body is whole and only the next frame is cut.
    const uint32_t header = scan_.v2[static_cast<size_t>(place)].version == 2 ? 6 : 10;
    if (asked - count <= header) {
        bool idStart = true;
        for (uint32_t i = asked - header; i < count; ++i)
            idStart = idStart && ((got[i] >= 'A' && got[i] <= 'Z') || (got[i] >= '0' && got[i] <= '9'));
        if (idStart && asked > header) return;
    }
    // Read while a property is sent, the bytes are its own (a body read as
    // far as its layout reaches); before, the next property's.
    (inProperty_ ? current_.cutShort : cutRead_) = true;
}

void Collector::finish() {
    flush();
    endProperty();
    endTextRun();
    for (size_t i = 0; i < scan_.v2.size(); ++i) {
        if (!scan_.cutShort(i)) continue;
        const TagScan::V2Tag& tag = scan_.v2[i];
        record_.warnings.push_back("ID3v2." + std::to_string(tag.version) + " tag at offset " +
                                   std::to_string(tag.offset) + " claims " + std::to_string(tag.claimed) +
                                   " bytes, but the file ends after " + std::to_string(scan_.fileBytes));
    }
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
