#pragma once
#include <string>
#include <string_view>
#include <vector>

// Exclude patterns in the syntax of .gitignore files, matched against a path relative to the
// indexed root ("a/b/c.txt", raw name bytes, no leading "/"). The last pattern that matches
// decides: a plain pattern excludes, a "!" pattern takes the entry back. A pattern with a "/"
// before its end is anchored at the root; one without matches the name at any depth; a
// trailing "/" matches folders only. "*" and "?" stop at "/", "[...]" is a byte class (with
// ranges and POSIX classes such as "[[:digit:]]"), "**" spans folders ("**/x", "x/**",
// "a/**/b"), "\" quotes the next byte. Blank lines and lines starting with "#" are ignored, as
// are trailing blanks not quoted by "\". As in git, a pattern with an unknown or empty POSIX
// class ("[[:foo:]]", "[[::]]"), a class never closed or a lone "\" at its end matches nothing.
//
// The walk enters no excluded folder, so, as with git, nothing below it can be taken back.
class ExcludeRules {
public:
    void add(std::string_view pattern);
    // One pattern a line, as in a .gitignore file (LF or CR LF).
    void addLines(std::string_view text);

    bool empty() const { return rules_.empty(); }
    std::size_t size() const { return rules_.size(); }
    bool excludes(std::string_view relativePath, bool isFolder) const;

private:
    struct Rule {
        std::string glob;
        bool negated = false;
        bool folderOnly = false;
        bool anchored = false;  // matched against the whole path, else against the last name
    };
    std::vector<Rule> rules_;
};

// True when `text` matches the glob `pattern` under the rules above ("*" never crosses "/").
bool GlobMatches(std::string_view pattern, std::string_view text);
