/*
 * Turns the layout steps of frame kinds into plans of fields, and splits a value's characters by
 * such a plan into numbers, bytes and text ready to show. addSteps flattens the steps into
 * PlanFields; Tables builds the plans once, on first use, and the lookups hand out pointers into
 * it. splitFields runs a Splitter over the value: run goes field by field, textEnd decides where
 * text stops, and take converts the characters. The resulting fields point into the plan, so the
 * plan must outlive them.
 */
#include "plan.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "frames/kinds.h"
#include "names.h"

namespace id3dump {

namespace {

using id3::Field;
using id3::Step;

// The name is the step's own pointer, not a copy, so the text it points to must outlive the plan.
PlanField field(PlanField::Kind kind, const Step& step, uint8_t width = 0, bool lines = false) {
    PlanField f{kind, step.show};
    f.width = width;
    f.lines = lines;
    f.name = step.name;
    return f;
}

PlanField separator() { return PlanField{PlanField::Separator, Show::Text}; }

// A group's adjacent bytes form one stored number, read as its first step says.
std::vector<PlanField> groupFields(const Step& group) {
    // Each step of a group counts as one byte, so a run up to the next space becomes one Bytes
    // field as wide as the run. Two steps, a Space and one step give widths 2 and 1 with a
    // separator between.
    std::vector<PlanField> out;
    for (size_t g = 0; g < group.innerCount;) {
        if (group.inner[g].field == Field::Space) {
            out.push_back(separator());
            ++g;
            continue;
        }
        const Step& first = group.inner[g];
        uint8_t run = 0;
        while (g < group.innerCount && group.inner[g].field != Field::Space) ++g, ++run;
        out.push_back(field(PlanField::Bytes, first, run));
    }
    return out;
}

// Appends to the list it is given, so a bracket's inner steps land in the same flat list as the
// steps around it.
void addSteps(const Step* steps, size_t count, std::vector<PlanField>& out) {
    for (size_t i = 0; i < count; ++i) {
        const Step& s = steps[i];
        switch (s.field) {
            // These steps add no field, so the splitter expects no characters for them in the
            // value.
            case Field::Encoding:
            case Field::Skip:
            case Field::Name:       // sent in the property's name tag, not in its value
            case Field::FrameName:
            case Field::GroupByte:
            case Field::GroupHighBit:
            case Field::GroupLowBits: break;
            case Field::Term:
            case Field::LinkedFrameId:
            case Field::Text: out.push_back(field(PlanField::Text, s)); break;
            case Field::TermLines:
            case Field::TextLines: out.push_back(field(PlanField::Text, s, 0, true)); break;
            case Field::Rest:
                // Whether a MaybeText is text or bytes is settled for each value, in take.
                out.push_back(field(s.show == Show::Text        ? PlanField::RestText
                                    : s.show == Show::Printable ? PlanField::MaybeText
                                                                : PlanField::RestBytes,
                                    s));
                break;
            case Field::Values:
            case Field::TextRest:
            case Field::TextValues:
            case Field::Syllables: out.push_back(field(PlanField::RestText, s)); break;
            case Field::TextRestLines: out.push_back(field(PlanField::RestText, s, 0, true)); break;
            case Field::Fixed:
                out.push_back(field(s.show == Show::Text ? PlanField::FixedText : PlanField::Bytes, s, s.count));
                break;
            case Field::PairedStrings: out.push_back(field(PlanField::RestText, s)); break;
            case Field::ChildIds: {
                // No separator is planned after the count, since SpacedText takes its own leading
                // space and may be absent altogether.
                PlanField count = field(PlanField::Bytes, s, 1);
                count.show = Show::Integer;
                count.name = "entries";
                out.push_back(count);
                out.push_back(field(PlanField::SpacedText, s));
                break;
            }
            case Field::EmbeddedText:
                // After the children, their ids and the titles are one text.
                if (out.empty() || out.back().kind != PlanField::SpacedText) out.push_back(field(PlanField::SpacedText, s));
                break;
            case Field::Space: out.push_back(separator()); break;
            case Field::Bracket: addSteps(s.inner, s.innerCount, out); break;
            case Field::SpacedRest: {
                // One byte and a space, over and over. The last byte needs no space after it, as a
                // repeat may end within a pass.
                PlanField repeat = field(PlanField::Repeat, s);
                repeat.repeated = {field(PlanField::Bytes, s, 1), separator()};
                out.push_back(repeat);
                break;
            }
            case Field::Group: {
                PlanField repeat = field(PlanField::Repeat, s);
                repeat.repeated = groupFields(s);
                out.push_back(repeat);
                break;
            }
        }
    }
}

bool isFixed(const PlanField& f) { return f.kind == PlanField::Bytes || f.kind == PlanField::FixedText; }

// Splits one value in one pass; CUT: fixed fields may be short.
class Splitter {
public:
    // Holds the plan's fields and the value by reference, so both must outlive it. pos_ and fits_
    // are not reset, so one Splitter serves one run.
    Splitter(const FieldPlan& plan, const std::u32string& value, bool cut)
        : fields_(plan.fields), value_(value), n_(value.size()), cut_(cut) {}

    // Stops at the first field that does not fit and leaves the fields found so far in the output,
    // which splitFields then clears.
    bool run(std::vector<ShownField>& out) {
        for (size_t i = 0; i < fields_.size(); ++i) {
            const PlanField& f = fields_[i];
            switch (f.kind) {
                case PlanField::Separator:
                    if (pos_ >= n_ || value_[pos_] != U' ') return false;
                    out.push_back(ShownField{});
                    ++pos_;
                    break;
                case PlanField::Text: take(f, textEnd(i), out); break;
                case PlanField::FixedText:
                case PlanField::Bytes: {
                    size_t room = n_ - pos_;
                    if (!cut_ && room < f.width) return false;
                    // Holds back one character for each separator still to come, so a short field
                    // does not swallow them. With four bytes, a separator and one byte planned,
                    // the value "ab " has room 3 - 1 = 2: "ab", the space and an empty last field.
                    if (cut_) room = room > separatorsAfter(i) ? room - separatorsAfter(i) : 0;
                    take(f, pos_ + std::min<size_t>(f.width, room), out);
                    break;
                }
                case PlanField::RestText:
                case PlanField::RestBytes:
                case PlanField::MaybeText: take(f, n_, out); break;
                case PlanField::SpacedText:
                    // At the end of the value the space may be missing too; take then adds an
                    // empty text.
                    if (pos_ < n_) {
                        if (value_[pos_] != U' ') return false;
                        out.push_back(ShownField{});
                        ++pos_;
                    }
                    take(f, n_, out);
                    break;
                case PlanField::Repeat:
                    // The last pass may stop at any of its fields, in a strict split as well: cut_
                    // plays no part here.
                    while (pos_ < n_)
                        for (size_t k = 0; k < f.repeated.size(); ++k) {
                            const PlanField& r = f.repeated[k];
                            if (pos_ >= n_) break;
                            if (r.kind != PlanField::Separator) {
                                // A pass cut short keeps its separators: they are no bytes.
                                size_t room = n_ - pos_, later = 0;
                                for (size_t j = k + 1; j < f.repeated.size(); ++j)
                                    later += f.repeated[j].kind == PlanField::Separator;
                                room = room > later ? room - later : 0;
                                take(r, pos_ + std::min<size_t>(r.width, room), out);
                            } else if (value_[pos_] != U' ') {
                                return false;
                            } else {
                                out.push_back(ShownField{});
                                ++pos_;
                            }
                        }
                    break;
            }
        }
        // Characters left over mean that the plan does not fit, as does one above 0xFF where a
        // byte was due.
        return fits_ && pos_ == n_;
    }

private:
    // Counts the plan's own separators, not those within a Repeat or the space a SpacedText takes.
    size_t separatorsAfter(size_t i) const {
        size_t count = 0;
        for (size_t k = i + 1; k < fields_.size(); ++k) count += fields_[k].kind == PlanField::Separator;
        return count;
    }

    size_t firstSpace() const {
        size_t k = pos_;
        while (k < n_ && value_[k] != U' ') ++k;
        return k;
    }

    // Where text that starts here ends: at the next space when a separator
    // follows (for words, the last space after which the fixed fields that
    // follow fit), at the first control character when bytes follow it
    // directly, else at the end.
    size_t textEnd(size_t i) const {
        if (i + 1 >= fields_.size()) return n_;
        if (fields_[i + 1].kind != PlanField::Separator) {
            size_t k = pos_;
            while (k < n_ && value_[k] >= 0x20) ++k;
            return k;
        }
        // Searched from the end, because words may hold spaces themselves. A byte can be a space
        // too: with one byte planned after the separator, "ab" and two spaces fail at the last
        // space, where no byte is left, and fit at the one before, so the text is "ab".
        if (fields_[i].show == Show::Words)
            for (size_t k = n_; k-- > pos_;)
                if (value_[k] == U' ' && tailFits(i + 1, k)) return k;
        // Before groups to the end, the first space after which whole groups fill the value.
        const size_t stride = i + 3 == fields_.size() ? repeatStride(fields_[i + 2]) : 0;
        if (stride && !cut_)
            for (size_t k = pos_; k < n_; ++k)
                if (value_[k] == U' ' && (n_ - k - 1) % stride == 0) return k;
        return firstSpace();
    }

    // The characters one pass of a repeat of fixed fields takes, 0 for none.
    static size_t repeatStride(const PlanField& f) {
        if (f.kind != PlanField::Repeat) return 0;
        size_t stride = 0;
        for (const PlanField& r : f.repeated) stride += r.kind == PlanField::Separator ? 1 : r.width;
        return stride;
    }

    // Whether the separator at I, placed at AT, and the fixed fields after
    // it fit the value (as the split would take them).
    bool tailFits(size_t i, size_t at) const {
        // A dry run of what run does with separators and fixed fields, on q instead of pos_. The
        // width rules of the two must stay the same, or textEnd picks a space at which run then
        // fails.
        size_t q = at;
        for (size_t k = i; k < fields_.size(); ++k) {
            const PlanField& f = fields_[k];
            if (f.kind == PlanField::Separator) {
                if (q >= n_ || value_[q] != U' ') return false;
                ++q;
            } else if (isFixed(f)) {
                if (!cut_ && q + f.width > n_) return false;
                size_t room = n_ - q;
                if (cut_) room = room > separatorsAfter(k) ? room - separatorsAfter(k) : 0;
                q += std::min<size_t>(f.width, room);
            } else {
                return true;  // a field of any length: the rest fits it
            }
        }
        return q == n_;
    }

    void take(const PlanField& f, size_t end, std::vector<ShownField>& out) {
        ShownField shown;
        shown.field = &f;
        const size_t length = end - pos_;
        // An empty MaybeText counts as text, since printable holds for an empty range.
        const bool bytes = f.kind == PlanField::Bytes || f.kind == PlanField::RestBytes ||
                           (f.kind == PlanField::MaybeText && !printable(pos_, end));
        // A field of set width is a number only when complete: four bytes cut to two would give
        // another number, so they go to hex. Bytes that run to the end have no set width, and 8 is
        // the most that shown.number holds.
        const bool whole = f.kind == PlanField::Bytes ? length == f.width : length >= 1 && length <= 8;
        if (bytes)
            for (size_t k = pos_; k < end; ++k) fits_ = fits_ && value_[k] <= 0xFF;  // a stored byte is no UTF-16 unit
        if (!bytes) {
            shown.kind = ShownField::Text;
            shown.text = value_.substr(pos_, length);
        } else if ((f.show == Show::Integer || f.show == Show::PictureType || f.show == Show::Milliseconds) && whole) {
            shown.kind = ShownField::Number;
            // The first byte is the highest: 00 00 01 2c gives 300.
            for (size_t k = pos_; k < end; ++k) shown.number = shown.number << 8 | (value_[k] & 0xFF);
        } else if (f.show == Show::Decibels && length == 2) {
            shown.kind = ShownField::Decibels;
            // The two bytes are a signed count of 512ths: fe 00 is -512, so -1.0. Without the cast
            // it would be 65024, which gives 127.
            const auto stored = static_cast<int16_t>((value_[pos_] & 0xFF) << 8 | (value_[pos_ + 1] & 0xFF));
            shown.decibels = stored / 512.0;
        } else {
            shown.kind = ShownField::Hex;
            for (size_t k = pos_; k < end; ++k) {
                char digits[8];
                std::snprintf(digits, sizeof digits, k == pos_ ? "%02x" : " %02x", static_cast<unsigned>(value_[k] & 0xFF));
                shown.hex += digits;
            }
        }
        out.push_back(std::move(shown));
        pos_ = end;
    }

    bool printable(size_t begin, size_t end) const {
        for (size_t k = begin; k < end; ++k)
            if (value_[k] < 0x20 || value_[k] >= 0x7F) return false;
        return true;
    }

    const std::vector<PlanField>& fields_;
    const std::u32string& value_;
    const size_t n_;
    const bool cut_;
    size_t pos_ = 0;
    bool fits_ = true;
};

// Highest byte first, zero bytes left out: 0x54594552 is "TYER", and an id with one zero byte
// comes out three characters long.
std::string idText(uint32_t id) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
        if (char c = char((id >> shift) & 0xFF)) text += c;
    return text;
}

// Looks inside Name steps too, at any depth, but not inside other nested steps.
bool namesItsFrame(const id3::Step* steps, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (steps[i].field == Field::FrameName ||
            (steps[i].field == Field::Name && namesItsFrame(steps[i].inner, steps[i].innerCount)))
            return true;
    return false;
}

struct Tables {
    // Sorted by number for the search in findProperty. Nothing is added after construction, so
    // pointers to entries stay valid.
    std::vector<PropertyInfo> properties;
    std::map<std::string, const FieldPlan*> named;  // null: text throughout
    // Owns the plans the two members above point to. Each has its own allocation, so the pointers
    // survive when this vector grows.
    std::vector<std::unique_ptr<FieldPlan>> plans;

    Tables() {
// Frame and plan start empty, and stay so for a number that no kind with an id carries.
#define ID3DUMP_NUMBER(name, number, label) properties.push_back(PropertyInfo{number, "", "", VwPropertyLabel(number), nullptr});
        VW_PROPERTIES(ID3DUMP_NUMBER)
#undef ID3DUMP_NUMBER
        for (PropertyInfo& info : properties) {
            for (const id3::Kind& kind : id3::kKinds) {
                if (kind.property != info.number || kind.id == 0) continue;  // an ID3v2.2 spelling alone
                // The first kind of a number owns it; a later one (TDRC after
                // TYER) is where ID3v2.4 moved it.
                info.frameV24 = idText(kind.id);
                if (!info.frame.empty()) continue;
                info.frame = info.frameV24;
                // Only the first kind's layout is planned; with another numbering the plan stays
                // null.
                if (kind.numbering == id3::Numbering::Fixed) info.plan = keep(planOf(kind.layout));
            }
        }
        std::sort(properties.begin(), properties.end(),
                  [](const PropertyInfo& a, const PropertyInfo& b) { return a.number < b.number; });
        // Frames sent named: their plan by the id they are named by.
        for (const id3::Kind& kind : id3::kKinds)
            if (kind.numbering == id3::Numbering::ByPlace && namesItsFrame(kind.layout.steps, kind.layout.count))
                named[idText(kind.id)] = keep(planOf(kind.layout));
    }

    // Null tells the caller to show the value as text, so a plan with nothing to split is not
    // stored. A lone text field is still kept when its show is not plain Text, because that says
    // how to read it.
    const FieldPlan* keep(FieldPlan plan) {
        if (plan.fields.empty() || (plan.textThroughout() && plan.fields[0].show == Show::Text)) return nullptr;
        plans.push_back(std::make_unique<FieldPlan>(std::move(plan)));
        return plans.back().get();
    }
};

const Tables& tables() {
    // Built on the first call and only read afterwards; the language runs this initialisation once
    // even when several threads arrive together.
    static const Tables t;
    return t;
}

}  // namespace

bool FieldPlan::textThroughout() const {
    // Text counts as well as RestText, because as the only field it also runs to the end.
    return fields.size() == 1 && (fields[0].kind == PlanField::RestText || fields[0].kind == PlanField::Text);
}

FieldPlan planOf(const id3::Layout& layout) {
    FieldPlan plan;
    addSteps(layout.steps, layout.count, plan.fields);
    return plan;
}

const PropertyInfo* findProperty(uint32_t number) {
    const auto& properties = tables().properties;
    auto it = std::lower_bound(properties.begin(), properties.end(), number,
                               [](const PropertyInfo& entry, uint32_t n) { return entry.number < n; });
    // lower_bound stops at the first number not below the wanted one, which may be a larger one.
    if (it == properties.end() || it->number != number) return nullptr;
    return &*it;
}

const FieldPlan* namedFramePlan(const std::string& frameId) {
    const auto& named = tables().named;
    auto it = named.find(frameId);
    // An unknown id and a frame that is text throughout both give null.
    return it == named.end() ? nullptr : it->second;
}

bool splitFields(const FieldPlan& plan, const std::u32string& value, std::vector<ShownField>& fields) {
    // The strict split must come first, since the lenient one also accepts whole values and may
    // divide them elsewhere. For words, a separator and four bytes, "ab 1 34" splits strictly into
    // "ab" and "1 34"; the lenient split would take the last space and give "ab 1" and "34".
    for (bool cut : {false, true}) {
        fields.clear();
        if (Splitter(plan, value, cut).run(fields)) return true;
    }
    fields.clear();
    return false;
}

}  // namespace id3dump
