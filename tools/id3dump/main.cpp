// id3dump: the reference host. Loads the filter, runs every file through the
// whole host protocol and prints what the filter sent.
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batch.h"
#include "escape.h"
#include "filter.h"
#include "printers.h"
#include "report.h"
#include "walk.h"

namespace {

using namespace id3dump;

// Several facts here are repeated from code and must change with it: the default columns are set
// near the end of parseOptions, the option names are matched there, and the exit statuses are the
// values main returns. The text goes to standard output, since help that was asked for is not an
// error.
const char kUsage[] =
    "Usage: id3dump [OPTIONS] FILE...\n"
    "       id3dump -r [OPTIONS] DIR...\n"
    "Reads the ID3 tags of each FILE through the ID3 filter and prints what it sends.\n"
    "A FILE of - is standard input (./- names a file called -). Standard input,\n"
    "a pipe, a FIFO or another stream that cannot seek is read to its end and\n"
    "held in memory (up to 1024 MiB), so that its trailer can be read too.\n"
    "\n"
    "Output (one of):\n"
    "  (default)           a header line per file, then one line per property;\n"
    "                      warnings for damage on standard error\n"
    "  --json              one JSON object per file per line, for every file (one\n"
    "                      without a tag or that cannot be read included): the keys\n"
    "                      people know under \"common\" (title, artist, album, date,\n"
    "                      track, genre, ...), \"pictures\", \"chapters\", \"warnings\",\n"
    "                      every property, and \"error\"\n"
    "  --format FORMAT     text (the default), json (as --json), or tsv or csv: a\n"
    "                      table, a header row then a row for every file\n"
    "  --fields LIST       the columns of a table, comma-separated, from file, tags,\n"
    "                      pictures, chapters, warnings, error and the common keys\n"
    "                      (default: file,artist,title,album,date,track,genre);\n"
    "                      several values in one cell are joined by \" / \"\n"
    "  --trace             every output-routine call with its arguments, one per line;\n"
    "                      a stop shows the host's answer as 'PutBreak 11 0 -> 1'\n"
    "\n"
    "Options:\n"
    "  --filter PATH       load this filter instead of libvs_id3.so beside id3dump\n"
    "  --type N            file type passed to VwStreamOpen (default 1707)\n"
    "  --stop-every N      stop after every Nth frame break and read on\n"
    "  --resume-fresh      with --stop-every: continue each time in a new instance\n"
    "                      from the saved position\n"
    "  --fail-large-alloc  refuse every memory block but the instance record\n"
    "  -h, --help          show this help\n"
    "  --version           show the version of id3dump and of the filter it loads\n"
    "  --                  take every later argument as a FILE\n"
    "\n"
    "Many files:\n"
    "  -r, --recursive     read the regular files under each DIR, entries sorted by\n"
    "                      name, symbolic links not followed; a file found there\n"
    "                      without a tag is counted, not reported (but has its\n"
    "                      line in JSON and its row in a table)\n"
    "  -j N, --jobs N      read N files at a time (default: the number of\n"
    "                      processors); the output keeps the order of the files\n"
    "  --summary           end with a line of totals on standard error:\n"
    "                      summary: files=N id3v2=N id3v1=N neither=N properties=N\n"
    "                      failures=N errors=N seconds=S\n"
    "On a terminal, a progress line on standard error shows how far a batch of\n"
    "several files has come. Short options go together: -rj 2 is -r -j 2.\n"
    "\n"
    "Exit status: 0 every file was read, 1 some file or directory could not be\n"
    "read or a FILE named had no tag, 2 a usage error or the filter could not be\n"
    "loaded.\n";

// What parseOptions gathers and main reads. Some defaults mean "not given" and are settled later:
// empty columns become the default list at the end of parseOptions, while an empty filterPath and
// a jobs of 0 are replaced in main.
struct Options {
    Format format = Format::Human;
    std::vector<std::string> columns;
    std::string filterPath;
    RunOptions run;
    std::vector<std::string> files;
    bool recursive = false;
    bool summary = false;
    unsigned jobs = 0;  // 0: one per processor
    bool help = false;
    bool version = false;
};

// Bounds both ways of choosing a worker count: a larger -j is refused as a usage error, while a
// larger processor count is quietly cut down to it.
constexpr unsigned long kMostJobs = 1024;

unsigned processorCount() {
    // sysconf answers -1 when it cannot tell, so anything below 1 becomes one worker. The upper
    // bound is compared as a long, before the narrowing to unsigned.
    long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (count < 1) return 1;
    return count > static_cast<long>(kMostJobs) ? static_cast<unsigned>(kMostJobs) : static_cast<unsigned>(count);
}

// A usage error: one line, with the pointer to the help on it.
bool usageError(const std::string& message) {
    complain(message + " (see 'id3dump --help')");
    // Always false, so that parseOptions can report and give up in one statement: return
    // usageError(...).
    return false;
}

// Reads a plain decimal number from 0 to MAX. VALUE may already have been overwritten when the
// answer is false, so callers use it only on true.
bool parseNumber(const std::string& text, unsigned long max, unsigned long& value) {
    // strtoul alone would skip leading spaces, accept a sign (turning "-1" into a huge number) and
    // stop quietly at "12x". Allowing digits only rules all of these out, and the empty string
    // too.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    // strtoul reports overflow only through errno and never clears it, so an error left by an
    // earlier call would otherwise reject a good number.
    errno = 0;
    value = std::strtoul(text.c_str(), nullptr, 10);
    return errno == 0 && value <= max;
}

struct FormatName {
    const char* name;
    Format format;
};
// The names --format accepts. Trace output has no name here, so it is reached only through
// --trace.
constexpr FormatName kFormats[] = {
    {"text", Format::Human}, {"json", Format::Json}, {"tsv", Format::Tsv}, {"csv", Format::Csv}};

// FORMAT is written only when the name matches, and the match is exact, including case: "JSON" is
// not known.
bool formatNamed(const std::string& name, Format& format) {
    for (const FormatName& f : kFormats)
        if (name == f.name) {
            format = f.format;
            return true;
        }
    return false;
}

// The list shown when --fields names an unknown column. It comes from tableFields(), the same
// source parseColumns checks against, so the message cannot differ from what is accepted.
std::string knownColumns() {
    std::string names;
    for (const std::string& field : tableFields()) names += (names.empty() ? "" : ",") + field;
    return names;
}

// "file,artist,title": each a field a table knows; else UNKNOWN is the first that is not.
bool parseColumns(const std::string& list, std::vector<std::string>& columns, std::string& unknown) {
    const std::vector<std::string> known = tableFields();
    // A later --fields replaces an earlier one instead of adding to it.
    columns.clear();
    // The bound is <= so that an empty last name is still looked at: for "file," the second round
    // starts at 5, the size of the list, finds the name "" and refuses it. An empty list fails the
    // same way, so success always leaves at least one column. Without a further comma, start ends
    // at size + 1 and the loop stops.
    for (size_t start = 0; start <= list.size();) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        const std::string name = list.substr(start, comma - start);
        bool found = false;
        for (const std::string& k : known) found = found || k == name;
        if (!found) {
            unknown = name;
            return false;
        }
        // Columns keep the order given, and a name given twice is kept twice.
        columns.push_back(name);
        start = comma + 1;
    }
    return true;
}

// Answers false, after saying why, on a usage error.
// Short options given together are each their own ("-rj 2" is "-r -j 2",
// "-rj2" is "-r -j2"); everything after "--" stays as it is.
std::vector<std::string> separateShortOptions(int argc, char** argv) {
    std::vector<std::string> args;
    bool onlyFiles = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Set before the test below, so "--" itself is passed on whole and parseOptions can see it
        // too.
        onlyFiles = onlyFiles || arg == "--";
        // Left as they are: a lone "-" (standard input), a single short option such as "-r", long
        // options, and anything not starting with a dash.
        if (onlyFiles || arg.size() <= 2 || arg[0] != '-' || arg[1] == '-') {
            args.push_back(arg);
            continue;
        }
        for (size_t k = 1; k < arg.size(); ++k) {
            if (arg[k] == 'j') {  // the one short option with a value: the rest of the group is it
                // With "-rj2" this gives "-j2". With "-rj" it gives a bare "-j", and parseOptions
                // then takes the next argument as its value.
                args.push_back("-j" + arg.substr(k + 1));
                break;
            }
            args.push_back(std::string("-") + arg[k]);
        }
    }
    return args;
}

// Fills OPTIONS from the command line in one pass, then checks the rules that involve several
// options. Checking those after the loop makes the order of the options irrelevant. False means
// the error has already been reported, so the caller only has to exit.
bool parseOptions(int argc, char** argv, Options& options) {
    // Needed because Format::Human is both the default and what "--format text" chooses. The flag
    // lets "--format text --json" be refused while a lone --json is accepted.
    bool formatGiven = false;
    bool onlyFiles = false;
    const std::vector<std::string> args = separateShortOptions(argc, argv);
    const size_t count = args.size();
    for (size_t i = 0; i < count; ++i) {
        std::string arg = args[i];
        // A lone "-" is too short to be an option and so counts as a file. After "--" even "-r",
        // or a second "--", is a file.
        if (onlyFiles || arg.size() < 2 || arg[0] != '-') {
            options.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyFiles = true;
            continue;
        }
        std::string name = arg, value;
        bool inlineValue = false;
        size_t equals = arg.find('=');
        // Only long options split at "=". For "-j=4" the value becomes "=4", which parseNumber
        // refuses.
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            inlineValue = true;
        } else if (arg.compare(0, 2, "-j") == 0 && arg.size() > 2) {  // -j8
            name = "-j";
            value = arg.substr(2);
            inlineValue = true;
        }
        // An option that takes a value must be listed here as well as handled below; otherwise its
        // value would be read as a file, or refused when given with "=".
        bool takesValue = name == "--filter" || name == "--type" || name == "--stop-every" || name == "-j" ||
                          name == "--jobs" || name == "--format" || name == "--fields";
        if (takesValue && !inlineValue) {
            if (i + 1 >= count) return usageError("option '" + name + "' needs a value");
            value = args[++i];
        } else if (!takesValue && inlineValue) {
            return usageError("option '" + name + "' takes no value");
        }

        unsigned long number = 0;
        if (name == "--help" || name == "-h") {
            options.help = true;
        } else if (name == "--version") {
            options.version = true;
        } else if (name == "--json" || name == "--trace" || name == "--format") {
            // For --format the starting value does not matter: formatNamed either replaces it or
            // the error returns.
            Format format = name == "--json" ? Format::Json : Format::Trace;
            if (name == "--format" && !formatNamed(value, format))
                return usageError("option '--format' needs text, json, tsv or csv, not '" + value + "'");
            // Repeating the same choice is allowed, as in "--json --format json"; only two
            // different outputs clash.
            if (formatGiven && options.format != format)
                return usageError("options '--json', '--trace' and '--format' choose one output");
            options.format = format;
            formatGiven = true;
        } else if (name == "--fields") {
            std::string unknown;
            if (!parseColumns(value, options.columns, unknown))
                return usageError("option '--fields' knows no field '" + unknown + "' (it knows " + knownColumns() + ")");
        } else if (name == "--filter") {
            if (value.empty()) return usageError("option '--filter' needs a path");
            options.filterPath = value;
        } else if (name == "--type") {
            if (!parseNumber(value, 65535, number))
                return usageError("option '--type' needs a file type from 0 to 65535, not '" + value + "'");
            options.run.fileType = static_cast<uint16_t>(number);
        } else if (name == "--stop-every") {
            // The limit makes the cast below lossless. Zero is refused because a stopEvery of 0
            // stands for "not given" in the check of --resume-fresh.
            if (!parseNumber(value, UINT32_MAX, number) || number == 0)
                return usageError("option '--stop-every' needs a count of 1 or more, not '" + value + "'");
            options.run.stopEvery = static_cast<uint32_t>(number);
        } else if (name == "--resume-fresh") {
            options.run.resumeFresh = true;
        } else if (name == "--fail-large-alloc") {
            options.run.failLargeAlloc = true;
        } else if (name == "-r" || name == "--recursive") {
            options.recursive = true;
        } else if (name == "--summary") {
            options.summary = true;
        } else if (name == "-j" || name == "--jobs") {
            if (!parseNumber(value, kMostJobs, number) || number == 0)
                return usageError("option '" + name + "' needs a count from 1 to " + std::to_string(kMostJobs) +
                                  ", not '" + value + "'");
            options.jobs = static_cast<unsigned>(number);
        } else {
            return usageError("unknown option '" + arg + "'");
        }
    }
    // Help and version need no file and skip the checks below, but an error found in the loop
    // still comes first.
    if (options.help || options.version) return true;
    if (options.run.resumeFresh && options.run.stopEvery == 0)
        return usageError("option '--resume-fresh' needs '--stop-every N'");
    if (!options.columns.empty() && options.format != Format::Tsv && options.format != Format::Csv)
        return usageError("option '--fields' needs '--format tsv' or '--format csv'");
    // Must follow the check above, which takes any column as a sign that --fields was given;
    // filled in earlier, the defaults would make every other format fail.
    if (options.columns.empty()) options.columns = {"file", "artist", "title", "album", "date", "track", "genre"};
    if (options.files.empty()) return usageError("no file given");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) return 2;
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }

    Filter filter;
    std::string filterPath = options.filterPath.empty() ? defaultFilterPath() : options.filterPath;
    std::string loadError;
    // Printed before loading, so the tool's own version appears even when the filter cannot be
    // loaded.
    if (options.version) std::printf("id3dump %s\n", ID3DUMP_VERSION);
    if (!loadFilter(filterPath, filter, loadError)) {
        complain(escapeName(filterPath) + ": cannot load the filter: " + loadError);
        return 2;
    }
    if (options.version) {
        std::printf("filter %s: %s\n", escapeName(filterPath).c_str(), filterVersion(filter).c_str());
        unloadFilter(filter);
        // Output is buffered, so a failed write may show only at the flush; the status then
        // becomes 1.
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }

    // Taken after the filter is loaded, so the seconds of the summary cover collecting and reading
    // the files but not loading.
    const auto start = std::chrono::steady_clock::now();
    std::vector<Job> jobs = collectJobs(options.files, options.recursive);
    BatchOptions batch;
    batch.format = options.format;
    batch.columns = options.columns;
    if (options.format == Format::Tsv || options.format == Format::Csv) {
        const std::string header = tableHeader(options.format, options.columns);
        // Written before the batch starts, so it precedes every row. It uses the same columns the
        // batch is given, which keeps header and rows aligned.
        std::fwrite(header.data(), 1, header.size(), stdout);
    }
    batch.run = options.run;
    batch.workers = options.jobs ? options.jobs : processorCount();
    // True for -r even when it finds a single file, so this depends on how the tool was called as
    // well as on the count.
    batch.several = options.recursive || jobs.size() > 1;
    // Descriptor 2 is standard error, where the progress line goes; redirected to a file or pipe,
    // it gets none.
    batch.progress = jobs.size() > 1 && ::isatty(2) == 1;
    BatchTotals totals = runBatch(filter, jobs, batch);
    // The filter stays loaded until runBatch has returned, since the batch works through it.
    unloadFilter(filter);

    bool outputFailed = std::fflush(stdout) != 0 || std::ferror(stdout);
    // Saved at once, because printing the summary may change errno before the message below uses
    // it.
    int outputError = errno;
    if (options.summary) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr,
                     "summary: files=%llu id3v2=%llu id3v1=%llu neither=%llu properties=%llu failures=%llu "
                     "errors=%llu seconds=%.3f\n",
                     static_cast<unsigned long long>(totals.files), static_cast<unsigned long long>(totals.id3v2),
                     static_cast<unsigned long long>(totals.id3v1), static_cast<unsigned long long>(totals.neither),
                     static_cast<unsigned long long>(totals.properties),
                     static_cast<unsigned long long>(totals.failures), static_cast<unsigned long long>(totals.errors),
                     seconds);
    }
    // Reported after the summary, and decides the status even when every file was read: lost
    // output counts as failure.
    if (outputFailed) {
        std::fprintf(stderr, "id3dump: standard output: %s\n", std::strerror(outputError));
        return 1;
    }
    return totals.allRead ? 0 : 1;
}
