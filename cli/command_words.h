#pragma once
// Reads the words of one quorvel-cli command line with CLI11, the way every
// command takes them: options start with "--" (and -h); every other word is
// positional, wherever it stands, so a negative value such as -1,5 or -.5
// needs no "--"; after "--" every word is positional. Options that take a
// value accept "--name VALUE" and "--name=VALUE"; given twice, the last
// counts. An option with an optional value (--sim [BUSFILE]) takes the next
// word only when the option's own test accepts it, and "--name=VALUE" always.

#include <functional>
#include <string>
#include <vector>

// Why a command line was refused, as data; text() is the message.
struct WordsFault {
    enum class Kind {
        UnknownOption,  // word: the option as typed
        MissingValue,   // word: the option's name
        Refused,        // text: why (an optional value written "--name=" alone, CLI11's own refusals)
    };
    Kind kind = Kind::Refused;
    std::string word;
    std::string refusal;

    // "unknown option '--x'", "--port needs a value", or the refusal.
    std::string text() const;
};

class CommandWords {
public:
    // An option without a value; set is true when it was given.
    void flag(const std::string& name, bool& set);

    // An option with a value; given is true when it was given (an empty
    // value is refused as "NAME needs a value").
    void value(const std::string& name, std::string& value, bool& given);

    // An option with an optional value: the next word is its value when
    // takesNext accepts it (and it is no option); "--name=VALUE" always is,
    // and "--name=" alone is refused with emptyError.
    void optionalValue(const std::string& name, std::string& value, bool& given,
                       std::function<bool(const std::string&)> takesNext, const std::string& emptyError);

    // Reads the words into the options and positionals; false with the
    // first fault (an unknown option, a missing value).
    bool read(const std::vector<std::string>& words, std::vector<std::string>& positionals, WordsFault& fault);

private:
    struct ValueOption {
        std::string name;
        std::string* value;
        bool* given;
        bool optional;
        std::function<bool(const std::string&)> takesNext;
        std::string emptyError;
    };
    struct FlagOption {
        std::string name;
        bool* set;
    };

    std::vector<ValueOption> values_;
    std::vector<FlagOption> flags_;
};

// "quorvel-cli 1.0.0": the answer to --version of the tool and of every command.
std::string versionText();
