/*
 * Runs TagLib and libid3tag over MP3 files, from memory or by path, and counts the characters of
 * tag text each library hands out. The runs end in walkFile or walkTag, which pass each piece of
 * text to a walk overload; that counts its characters and adds them to a checksum, and the
 * checksum goes into the shared sink. The path variants answer -1 when the file does not open.
 * Both ways into TagLib install the silent listener before anything is parsed.
 */
#include "peers.h"

#include <id3tag.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevector.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tdebuglistener.h>

namespace bench {

namespace {

// TagLib reports broken corpus files on stderr; the benchmark has no use for that.
class Quiet : public TagLib::DebugListener {
    void printMessage(const TagLib::String&) override {}
};
// TagLib keeps the pointer it is given, so the listener has static storage instead of living in a
// caller.
Quiet quiet;

uint64_t walk(const TagLib::String& text, uint32_t& checksum) {
    for (auto c : text) checksum += uint32_t(c);
    return text.size();
}

// For zero-terminated text: "abc" gives 3, a null pointer 0. checksum is added to, not reset, so
// one sum can run through a whole file.
template <typename Char>
uint64_t walk(const Char* text, uint32_t& checksum) {
    if (!text) return 0;
    uint64_t n = 0;
    for (; text[n]; ++n) checksum += uint32_t(text[n]);
    return n;
}

uint32_t sink;  // keeps the walks from being optimised away

}  // namespace

struct TaglibReader::Held {
    // In the order of the files given to the constructor, so that run's index picks the matching
    // one.
    std::vector<TagLib::ByteVector> files;
};

TaglibReader::TaglibReader(const std::vector<BenchFile>& files) : held_(new Held) {
    TagLib::setDebugListener(&quiet);
    held_->files.reserve(files.size());
    for (const auto& f : files)
        held_->files.emplace_back(reinterpret_cast<const char*>(f.bytes.data()), unsigned(f.bytes.size()));
}

// Defined here because unique_ptr needs the complete Held to delete it, and the header only
// declares it.
TaglibReader::~TaglibReader() = default;

namespace {

uint64_t walkFile(TagLib::MPEG::File& file) {
    uint64_t chars = 0;
    uint32_t checksum = 0;
    // false asks TagLib not to create a tag, so the result may be null. The tag belongs to file
    // and is not deleted here.
    if (TagLib::ID3v2::Tag* tag = file.ID3v2Tag(false))
        for (const TagLib::ID3v2::Frame* frame : tag->frameList()) chars += walk(frame->toString(), checksum);
    if (TagLib::ID3v1::Tag* tag = file.ID3v1Tag(false)) {
        chars += walk(tag->title(), checksum) + walk(tag->artist(), checksum) + walk(tag->album(), checksum) +
                 walk(tag->comment(), checksum) + walk(tag->genre(), checksum);
        // Numbers are walked as decimal text: the year 1999 counts four characters.
        chars += walk(TagLib::String::number(int(tag->year())), checksum) +
                 walk(TagLib::String::number(int(tag->track())), checksum);
    }
    sink += checksum;
    return chars;
}

}  // namespace

uint64_t TaglibReader::run(size_t index) const {
    // Declared before file so that it is destroyed after it: file only borrows the pointer.
    TagLib::ByteVectorStream stream(held_->files[index]);
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    return walkFile(file);
}

int64_t taglibFileRun(const char* path) {
    TagLib::setDebugListener(&quiet);
    TagLib::MPEG::File file(path, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!file.isOpen()) return -1;
    return int64_t(walkFile(file));
}

namespace {

uint64_t walkTag(const id3_tag* tag, uint32_t& checksum) {
    uint64_t chars = 0;
    for (unsigned i = 0; i < tag->nframes; ++i) {
        const id3_frame* frame = tag->frames[i];
        for (unsigned k = 0; k < frame->nfields; ++k) {
            const id3_field* field = id3_frame_field(frame, k);
            switch (id3_field_type(field)) {
                case ID3_FIELD_TYPE_LATIN1: chars += walk(id3_field_getlatin1(field), checksum); break;
                case ID3_FIELD_TYPE_LATIN1FULL: chars += walk(id3_field_getfulllatin1(field), checksum); break;
                case ID3_FIELD_TYPE_LATIN1LIST:
                    for (unsigned s = 0; s < field->latin1list.nstrings; ++s)
                        chars += walk(field->latin1list.strings[s], checksum);
                    break;
                case ID3_FIELD_TYPE_STRING: chars += walk(id3_field_getstring(field), checksum); break;
                case ID3_FIELD_TYPE_STRINGFULL: chars += walk(id3_field_getfullstring(field), checksum); break;
                case ID3_FIELD_TYPE_STRINGLIST:
                    for (unsigned s = 0, n = id3_field_getnstrings(field); s < n; ++s)
                        chars += walk(id3_field_getstrings(field, s), checksum);
                    break;
                // Numbers, language codes and binary data such as pictures add no characters.
                default: break;
            }
        }
    }
    return chars;
}

}  // namespace

uint64_t id3tagRun(const BenchFile& file) {
    const id3_byte_t* data = file.bytes.data();
    const uint64_t size = file.bytes.size();
    uint64_t chars = 0;
    uint32_t checksum = 0;
    // ID3v2 tags back to back at the start, as far as libid3tag recognises
    // them; the trailer is parsed on its own below.
    const uint64_t end = size - file.trailerBytes;
    for (uint64_t pos = 0; pos < end;) {
        signed long length = id3_tag_query(data + pos, end - pos);
        // Only a positive length that fits before end goes on, so pos grows with each round and
        // stays within the data.
        if (length <= 0 || uint64_t(length) > end - pos) break;
        if (id3_tag* tag = id3_tag_parse(data + pos, id3_length_t(length))) {
            chars += walkTag(tag, checksum);
            id3_tag_delete(tag);
        }
        // Reached after a failed parse too, so a tag the library cannot parse is stepped over by
        // its length.
        pos += uint64_t(length);
    }
    if (file.trailerBytes) {
        if (id3_tag* tag = id3_tag_parse(data + size - 128, 128)) {
            chars += walkTag(tag, checksum);
            id3_tag_delete(tag);
        }
    }
    sink += checksum;
    return chars;
}

int64_t id3tagFileRun(const char* path) {
    id3_file* file = id3_file_open(path, ID3_FILE_MODE_READONLY);
    if (!file) return -1;
    uint64_t chars = 0;
    uint32_t checksum = 0;
    // The tag belongs to file: it has to be walked before the close and is not deleted separately.
    if (const id3_tag* tag = id3_file_tag(file)) chars = walkTag(tag, checksum);
    id3_file_close(file);
    sink += checksum;
    return int64_t(chars);
}

}  // namespace bench
