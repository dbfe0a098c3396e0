// Names that id3dump gives to the numbers the filter sends: the ID3v1 genre
// list and the picture types; and the reading of genre references and
// durations. The filter sends raw numbers; these are the host's own display.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace id3dump {

// The genre of number N of the ID3v1 list (0 to 191, Winamp's additions
// included), or null.
const char* genreName(unsigned number);
constexpr unsigned GenreCount = 192;

// The name of picture type N (0 to 20), or null.
const char* pictureTypeName(unsigned type);
constexpr unsigned PictureTypeCount = 21;

// The names of the ID3v1 genre numbers in a content type, in order: "(17)",
// "(52)(53)" and "(RX)" / "(CR)" anywhere, bare numbers ("17", the ID3v1
// genre byte, or ID3v2.4 values "17 52") at the start or after another
// number. Numbers beyond the list give no name.
std::vector<std::string> genreNames(const std::u32string& value);

// The genres of a content type as people and their players read them: each
// reference by its name, a refinement after references as well when it is
// not one of their names ("(17)Rock" is "Rock", "(4)Eurodisco" "Disco",
// "Eurodisco"), text as it is. VALUES are the frame's values, apart.
std::vector<std::string> genresOf(const std::vector<std::u32string>& values);

// Milliseconds as a duration for people: "3:25.000", "1:02:03.500".
std::string durationText(uint64_t milliseconds);

}  // namespace id3dump
