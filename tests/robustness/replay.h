// The inputs kept under regressions/: every finding of the fuzz targets, as
// the bytes the target was given, replayed by the same check in every run.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace robustness {

struct KeptInput {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Every file of regressions/<target>, sorted by name; a file that cannot be
// read comes back with the name "unreadable: ...".
inline std::vector<KeptInput> keptInputs(const std::string& target) {
    namespace fs = std::filesystem;
    std::vector<KeptInput> inputs;
    std::error_code error;
    const fs::path dir = fs::path(VS_REGRESSIONS_DIR) / target;
    for (auto it = fs::directory_iterator(dir, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file(error) || it->path().filename().string()[0] == '.') continue;
        std::ifstream in(it->path(), std::ios::binary);
        KeptInput input{it->path().filename().string(), {}};
        if (!in) input.name = "unreadable: " + it->path().string();
        input.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        inputs.push_back(std::move(input));
    }
    std::sort(inputs.begin(), inputs.end(), [](const KeptInput& a, const KeptInput& b) { return a.name < b.name; });
    return inputs;
}

}  // namespace robustness
