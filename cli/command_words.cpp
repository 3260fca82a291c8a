#include "cli/command_words.h"

#include <CLI/CLI.hpp>

#include <algorithm>

namespace {

// A word CLI11 would read as a short option, such as -1,5's cousins -.5 or
// -x: every word that starts with one '-' except -h itself and the digits
// CLI11 already leaves alone. It travels through CLI11 as a stand-in that
// no command line can hold (it starts with a NUL) and is put back after.
bool looksLikeShortOption(const std::string& word) {
    return word.size() > 1 && word[0] == '-' && word[1] != '-' && word != "-h";
}

std::string standIn(std::size_t index) { return std::string(1, '\0') + std::to_string(index); }

// The word a stand-in holds, or the word itself (also a word that merely
// starts with a NUL, which only a caller inside the program can pass).
std::string restored(const std::string& word, const std::vector<std::string>& originals) {
    if (word.empty() || word[0] != '\0') return word;
    for (std::size_t i = 0; i < originals.size(); ++i)
        if (word == standIn(i)) return originals[i];
    return word;
}

}  // namespace

void CommandWords::flag(const std::string& name, bool& set) { flags_.push_back({name, &set}); }

void CommandWords::value(const std::string& name, std::string& value, bool& given) {
    values_.push_back({name, &value, &given, false, nullptr, ""});
}

void CommandWords::optionalValue(const std::string& name, std::string& value, bool& given,
                                 std::function<bool(const std::string&)> takesNext, const std::string& emptyError) {
    values_.push_back({name, &value, &given, true, std::move(takesNext), emptyError});
}

bool CommandWords::read(const std::vector<std::string>& words, std::vector<std::string>& positionals,
                        WordsFault& fault) {
    // Before "--": the optional values joined to their option, the words
    // that look like short options replaced by stand-ins.
    std::vector<std::string> originals;
    std::vector<std::string> prepared;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (optionsEnded) {
            prepared.push_back(word);
            continue;
        }
        if (word == "--") optionsEnded = true;
        for (const ValueOption& o : values_) {
            if (o.optional && word == o.name + "=") {
                fault = {WordsFault::Kind::Refused, word, o.emptyError};
                return false;
            }
        }
        const auto optional = std::find_if(values_.begin(), values_.end(),
                                           [&](const ValueOption& o) { return o.optional && o.name == word; });
        if (optional != values_.end() && i + 1 < words.size() && !words[i + 1].empty() && words[i + 1][0] != '-' &&
            optional->takesNext(words[i + 1])) {
            prepared.push_back(word + "=" + words[++i]);
        } else if (looksLikeShortOption(word)) {
            prepared.push_back(standIn(originals.size()));
            originals.push_back(word);
        } else {
            prepared.push_back(word);
        }
    }

    CLI::App app;
    app.set_help_flag();
    app.allow_extras();
    // On Windows CLI11 would read "/x" as an option; a path such as
    // /dev/ttyS0 or a value is a word like any other.
    app.allow_windows_style_options(false);
    std::vector<CLI::Option*> valueOptions;
    for (ValueOption& o : values_) {
        *o.given = false;
        // "{}": the flag alone leaves the value empty.
        CLI::Option* option = o.optional ? app.add_flag(o.name + "{}", *o.value)
                                         : app.add_option(o.name, *o.value)
                                               ->expected(0, 1)
                                               ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        valueOptions.push_back(option);
    }
    std::vector<CLI::Option*> flagOptions;
    for (FlagOption& o : flags_) {
        *o.set = false;
        flagOptions.push_back(app.add_flag(o.name, *o.set)->disable_flag_override());
    }
    std::vector<std::string> found;
    app.add_option("words", found);

    std::reverse(prepared.begin(), prepared.end());
    try {
        app.parse(prepared);
    } catch (const CLI::ParseError& e) {
        fault = {WordsFault::Kind::Refused, "", e.what()};
        return false;
    }
    for (const std::string& extra : app.remaining()) {
        if (extra == "--") continue;
        fault = {WordsFault::Kind::UnknownOption, restored(extra, originals), ""};
        return false;
    }
    for (std::size_t i = 0; i < values_.size(); ++i) {
        ValueOption& o = values_[i];
        *o.given = valueOptions[i]->count() > 0;
        *o.value = restored(*o.value, originals);
        if (*o.given && !o.optional && o.value->empty()) {
            fault = {WordsFault::Kind::MissingValue, o.name, ""};
            return false;
        }
    }
    positionals.clear();
    for (const std::string& word : found) positionals.push_back(restored(word, originals));
    return true;
}

std::string WordsFault::text() const {
    switch (kind) {
        case Kind::UnknownOption:
            return "unknown option '" + word + "'";
        case Kind::MissingValue:
            return word + " needs a value";
        case Kind::Refused:
            break;
    }
    return refusal;
}

std::string versionText() { return std::string("quorvel-cli ") + QUORVEL_VERSION + "\n"; }
