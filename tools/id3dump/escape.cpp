/*
 * Converts between UTF-8 bytes and code points and writes text in the escaped form each output
 * format needs. Input bytes pass through one strict decoder, which decodeUtf8 and escapeName share
 * but treat differently on failure: one substitutes a character, the other shows the byte. The
 * JSON and human forms work on code points and go back to UTF-8 through appendUtf8, while the cell
 * functions work on bytes directly. The functions keep no state between calls.
 */
#include "escape.h"

#include <cstdio>

namespace id3dump {

namespace {

// The UTF-8 sequence at BYTES[I]: answers its length and code point, or 0
// when the byte there begins no valid sequence.
size_t utf8At(const std::string& bytes, size_t i, char32_t& cp) {
    auto b = static_cast<unsigned char>(bytes[i]);
    // The high bits of the first byte give the number of bytes that follow: 0xE2 >> 4 is 14, so
    // two. Continuation bytes and 0xF8 upwards match no case and get -1.
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    // Checks the index of the last byte needed, so the loop below cannot read past the end.
    if (extra < 0 || i + static_cast<size_t>(extra) >= bytes.size()) return 0;
    cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k <= extra; ++k) {
        auto next = static_cast<unsigned char>(bytes[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        // Each following byte adds six bits. E2 82 AC starts as 0x2, becomes 0x82 and ends as
        // 0x20AC.
        cp = (cp << 6) | (next & 0x3F);
    }
    static const char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (C0 80 would decode to 0, below the 0x80 that two bytes must reach),
    // surrogates, and values past the end of Unicode.
    if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return static_cast<size_t>(extra) + 1;
}

void appendEscape(std::string& out, const char* format, unsigned value) {
    char escaped[16];
    std::snprintf(escaped, sizeof escaped, format, value);
    out += escaped;
}

// The range starts at 0x7F, so DEL is escaped along with the C1 controls.
bool isC1(char32_t cp) { return cp >= 0x7F && cp < 0xA0; }
bool isLineSeparator(char32_t cp) { return cp == 0x2028 || cp == 0x2029; }

}  // namespace

// The size of the code point picks the number of bytes: 0xE9 becomes C3 A9. Surrogates are not
// filtered out here.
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

std::string utf8Of(const std::u32string& text) {
    std::string out;
    for (char32_t cp : text) appendUtf8(out, cp);
    return out;
}

std::u32string decodeUtf8(const std::string& bytes, bool* valid) {
    std::u32string out;
    if (valid) *valid = true;
    for (size_t i = 0; i < bytes.size();) {
        char32_t cp = 0;
        size_t length = utf8At(bytes, i, cp);
        if (length) {
            out += cp;
            i += length;
        } else {
            out += ReplacementCharacter;
            if (valid) *valid = false;
            // Skipping a single byte lets decoding pick up again at the next valid sequence. A
            // file name ending in E2 82 yields two replacement characters, one for each byte.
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
                // Everything escaped here lies below 0x10000, so four hex digits suffice and no
                // surrogate pair is needed.
                if (cp < 0x20 || isC1(cp) || isLineSeparator(cp))
                    appendEscape(out, "\\u%04x", static_cast<unsigned>(cp));
                else
                    appendUtf8(out, cp);
        }
    }
    return out + "\"";
}

std::string humanString(const std::u32string& text, bool keepLines, size_t indent) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t cp = text[i];
        if (keepLines && (cp == '\n' || cp == '\r')) {
            // A CR LF pair is one line break, so the LF is skipped; a CR alone still breaks the
            // line.
            if (cp == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += '\n';
            out.append(indent, ' ');
            continue;
        }
        switch (cp) {
            // Backslashes are doubled so that a backslash and an n in the text differ from an
            // escaped line break.
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case 0: out += "\\0"; break;
            default:
                if (cp < 0x20 || isC1(cp))
                    appendEscape(out, "\\x%02x", static_cast<unsigned>(cp));
                else if (isLineSeparator(cp))
                    appendEscape(out, "\\u{%04x}", static_cast<unsigned>(cp));
                else
                    appendUtf8(out, cp);
        }
    }
    return out;
}

std::string tsvCell(const std::string& utf8) {
    std::string out;
    // Going byte by byte is fine for UTF-8, because the bytes of a longer sequence are all 0x80 or
    // above and cannot match these cases.
    for (char c : utf8) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

std::string csvCell(const std::string& utf8) {
    // A cell without a comma, quote or line break goes out unchanged. Otherwise a"b becomes
    // "a""b", and line breaks stay raw inside the quotes.
    if (utf8.find_first_of(",\"\r\n") == std::string::npos) return utf8;
    std::string out = "\"";
    for (char c : utf8) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string escapeName(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size();) {
        char32_t cp = 0;
        size_t length = utf8At(name, i, cp);
        if (!length) {
            appendEscape(out, "\\x%02x", static_cast<unsigned char>(name[i]));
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
            appendEscape(out, "\\x%02x", static_cast<unsigned>(cp));
        } else if ((cp >= 0x80 && cp < 0xA0) || isLineSeparator(cp)) {
            // The braces keep the character U+0085 (bytes C2 85) apart from a lone invalid byte
            // 0x85, which is shown as "\x85".
            appendEscape(out, "\\u{%x}", static_cast<unsigned>(cp));
        } else {
            out.append(name, i, length);
        }
        i += length;
    }
    return out;
}

std::string hexDigits(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    // The unsigned loop variable keeps the shift from producing a negative index for bytes of 0x80
    // and up.
    for (unsigned char b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

}  // namespace id3dump
