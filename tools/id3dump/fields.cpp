#include "fields.h"

#include <algorithm>
#include <cstdint>

namespace id3dump {

namespace {

enum class Op { Separator, Text, Words, TextUpTo, BytesUpTo, TextRest, BytesRest, MaybeTextRest, GroupOpen, GroupClose };

struct Element {
    Op op;
    size_t width = 0;    // for TextUpTo and BytesUpTo
    size_t partner = 0;  // for the group markers: the index of the other one
};

constexpr size_t kMaxWidth = 64;
// Each split decision counts as a step; past this many the value is shown as
// plain text rather than letting a hostile value cost quadratic time.
constexpr uint64_t kStepBudget = 4000000;

bool isRest(Op op) { return op == Op::TextRest || op == Op::BytesRest || op == Op::MaybeTextRest; }

bool compile(const char* pattern, std::vector<Element>& elements) {
    elements.clear();
    if (!pattern) return false;
    size_t open = SIZE_MAX;
    bool groupHasSeparator = false;
    for (const char* p = pattern; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        if (!elements.empty() && isRest(elements.back().op)) return false;  // a rest field ends the pattern
        Element element{Op::Separator};
        char letter = *p++;
        size_t width = 0;
        bool hasWidth = false;
        while (*p >= '0' && *p <= '9') {
            width = width * 10 + static_cast<size_t>(*p++ - '0');
            hasWidth = true;
            if (width > kMaxWidth) return false;
        }
        switch (letter) {
            case '_': element.op = Op::Separator; break;
            case 't': element.op = hasWidth ? Op::TextUpTo : Op::Text; break;
            case 'w': element.op = Op::Words; break;
            case 'b': element.op = Op::BytesUpTo; break;
            case 'T': element.op = Op::TextRest; break;
            case 'B': element.op = Op::BytesRest; break;
            case 'X': element.op = Op::MaybeTextRest; break;
            case '(': element.op = Op::GroupOpen; break;
            case ')': element.op = Op::GroupClose; break;
            default: return false;
        }
        if (hasWidth && letter != 't' && letter != 'b') return false;
        if (open != SIZE_MAX && (letter == 't' || letter == 'w') && !hasWidth) return false;  // groups hold fixed fields
        if (letter == 'b' && (!hasWidth || width == 0)) return false;
        if (letter == 't' && hasWidth && width == 0) return false;
        element.width = width;
        if (element.op == Op::GroupOpen) {
            if (open != SIZE_MAX) return false;  // groups do not nest
            open = elements.size();
            groupHasSeparator = false;
        } else if (element.op == Op::GroupClose) {
            // Every pass through a group must use up a character, or it could repeat forever.
            if (open == SIZE_MAX || !groupHasSeparator) return false;
            element.partner = open;
            elements[open].partner = elements.size();
            open = SIZE_MAX;
        } else if (element.op == Op::Separator) {
            groupHasSeparator = true;
        } else if (open != SIZE_MAX && isRest(element.op)) {
            return false;
        }
        elements.push_back(element);
    }
    return open == SIZE_MAX && !elements.empty();
}

bool isByte(char32_t c) { return c <= 0xFF; }
bool isPrintableAscii(char32_t c) { return c >= 0x20 && c < 0x7F; }
bool isControl(char32_t c) { return c < 0x20 || c == 0x7F; }

struct Frame {
    size_t element;
    size_t pos;
    size_t tries = 0;   // choices already taken from this state
    size_t cursor = 0;  // for text of any length: the next end to consider
    size_t limit = 0;   // ... and how far it may reach
};

class Splitter {
public:
    Splitter(const std::vector<Element>& elements, const std::u32string& value)
        : elements_(elements), value_(value), n_(value.size()) {}

    // Splits that look like a whole body are tried first: fixed fields at
    // their full width, then text free of control characters (which stored
    // numbers are full of). Only then fields cut short by the end of a body,
    // and last any text at all.
    bool run(std::vector<FieldSpan>& spans) {
        return search(true, true, spans) || search(false, true, spans) || search(true, false, spans) ||
               search(false, false, spans);
    }

private:
    bool search(bool fullWidths, bool plainText, std::vector<FieldSpan>& spans) {
        fullWidths_ = fullWidths;
        plainText_ = plainText;
        visited_.assign((elements_.size() + 1) * (n_ + 1), false);
        std::vector<Frame> stack;
        stack.push_back(Frame{0, 0});
        mark(0, 0);
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.element == elements_.size()) {
                if (top.pos == n_) {
                    collect(stack, spans);
                    return true;
                }
                stack.pop_back();
                continue;
            }
            size_t nextElement = 0, nextPos = 0;
            if (!nextChoice(top, nextElement, nextPos)) {
                stack.pop_back();
                continue;
            }
            if (++steps_ > kStepBudget) return false;
            // A state seen before either failed or lies on the current path
            // (a group that used up nothing); neither needs a second look.
            if (seen(nextElement, nextPos)) continue;
            mark(nextElement, nextPos);
            stack.push_back(Frame{nextElement, nextPos});
        }
        return false;
    }

    // The next way to match TOP's element at its position, in order of preference.
    bool nextChoice(Frame& top, size_t& nextElement, size_t& nextPos) {
        const Element& e = elements_[top.element];
        const size_t pos = top.pos;
        const size_t tries = top.tries++;
        nextElement = top.element + 1;
        switch (e.op) {
            case Op::Separator:
                nextPos = pos + 1;
                return tries == 0 && pos < n_ && value_[pos] == U' ';
            case Op::Text: {
                // Shortest first. Before a separator only a space can end it.
                const bool beforeSeparator =
                    nextElement < elements_.size() && elements_[nextElement].op == Op::Separator;
                if (tries == 0) top.limit = textLimit(pos, n_);
                const size_t limit = top.limit;
                size_t k = tries == 0 ? pos : top.cursor;
                for (; k <= limit; ++k)
                    if (!beforeSeparator || (k < n_ && value_[k] == U' ')) break;
                if (k > limit) return false;
                top.cursor = k + 1;
                nextPos = k;
                return true;
            }
            case Op::Words: {
                // Longest first: ends below CURSOR are left to try.
                const bool beforeSeparator =
                    nextElement < elements_.size() && elements_[nextElement].op == Op::Separator;
                for (size_t below = tries == 0 ? textLimit(pos, n_) + 1 : top.cursor; below > pos; --below) {
                    const size_t k = below - 1;
                    if (beforeSeparator && !(k < n_ && value_[k] == U' ')) continue;
                    top.cursor = k;
                    nextPos = k;
                    return true;
                }
                return false;
            }
            case Op::TextUpTo: {
                size_t longest = pos + e.width < n_ ? pos + e.width : n_;
                longest = textLimit(pos, longest);
                if (tries > (fullWidths_ ? 0 : longest - pos) || (fullWidths_ && longest - pos < e.width))
                    return false;
                nextPos = longest - tries;
                return true;
            }
            case Op::BytesUpTo: {
                size_t longest = pos;
                while (longest < n_ && longest - pos < e.width && isByte(value_[longest])) ++longest;
                if (tries > (fullWidths_ ? 0 : longest - pos) || (fullWidths_ && longest - pos < e.width))
                    return false;
                nextPos = longest - tries;
                return true;
            }
            case Op::TextRest:
                nextPos = n_;
                return tries == 0 && textLimit(pos, n_) == n_;
            case Op::BytesRest:
            case Op::MaybeTextRest:
                if (tries != 0) return false;
                for (size_t i = pos; i < n_; ++i)
                    if (!isByte(value_[i])) return false;
                nextPos = n_;
                return true;
            case Op::GroupOpen:
                // A group repeats while characters remain, and only then.
                if (tries != 0) return false;
                nextPos = pos;
                if (pos == n_) nextElement = e.partner + 1;
                return true;
            case Op::GroupClose:
                if (tries != 0) return false;
                nextPos = pos;
                nextElement = e.partner;
                return true;
        }
        return false;
    }

    void collect(const std::vector<Frame>& stack, std::vector<FieldSpan>& spans) const {
        spans.clear();
        for (size_t i = 0; i + 1 < stack.size(); ++i) {
            const Element& e = elements_[stack[i].element];
            const size_t begin = stack[i].pos, end = stack[i + 1].pos;
            FieldKind kind;
            switch (e.op) {
                case Op::Separator: kind = FieldKind::Separator; break;
                case Op::Text:
                case Op::Words:
                case Op::TextUpTo:
                case Op::TextRest: kind = FieldKind::Text; break;
                case Op::BytesUpTo:
                case Op::BytesRest: kind = FieldKind::Bytes; break;
                case Op::MaybeTextRest: {
                    kind = FieldKind::Text;
                    for (size_t k = begin; k < end; ++k)
                        if (!isPrintableAscii(value_[k])) kind = FieldKind::Bytes;
                    break;
                }
                default: continue;  // group markers hold no characters
            }
            spans.push_back(FieldSpan{kind, begin, end});
        }
    }

    // How far text may reach from POS, up to END: for plain text no further
    // than the first control character.
    size_t textLimit(size_t pos, size_t end) const {
        if (!plainText_) return end;
        size_t k = pos;
        while (k < end && !isControl(value_[k])) ++k;
        return k;
    }

    size_t index(size_t element, size_t pos) const { return element * (n_ + 1) + pos; }
    bool seen(size_t element, size_t pos) const { return visited_[index(element, pos)]; }
    void mark(size_t element, size_t pos) { visited_[index(element, pos)] = true; }

    const std::vector<Element>& elements_;
    const std::u32string& value_;
    const size_t n_;
    bool fullWidths_ = true;
    bool plainText_ = true;
    uint64_t steps_ = 0;  // over both searches
    std::vector<bool> visited_;
};

}  // namespace

bool validFieldPattern(const char* pattern) {
    std::vector<Element> elements;
    return compile(pattern, elements);
}

bool splitFields(const char* pattern, const std::u32string& value, std::vector<FieldSpan>& spans) {
    spans.clear();
    std::vector<Element> elements;
    if (!compile(pattern, elements)) return false;
    return Splitter(elements, value).run(spans);
}

}  // namespace id3dump
