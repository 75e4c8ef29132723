#include "ExcludeRules.h"

#include <cctype>
#include <optional>
#include <utility>

namespace {

enum class ClassVerdict { Out, In, Broken };

// Whether `c` is of the POSIX class `name` ("alpha", "digit", ...); nullopt for no such class.
std::optional<bool> inNamedClass(std::string_view name, unsigned char c) {
    static constexpr std::pair<std::string_view, int (*)(int)> Classes[] = {
        {"alnum", std::isalnum}, {"alpha", std::isalpha}, {"blank", std::isblank}, {"cntrl", std::iscntrl},
        {"digit", std::isdigit}, {"graph", std::isgraph}, {"lower", std::islower}, {"print", std::isprint},
        {"punct", std::ispunct}, {"space", std::isspace}, {"upper", std::isupper}, {"xdigit", std::isxdigit}};
    for (const auto& [className, test] : Classes)
        if (name == className) return c < 0x80 && test(c) != 0;
    return std::nullopt;
}

// One "[...]" class at pattern[p] (just after "["): sets `end` to the index after "]" and
// says whether `c` is in it. Read as git reads it: "!" or "^" first negates, a "]" first is a
// member, "\" quotes, "a-z" is a range of bytes, "[:name:]" a POSIX class (in the C locale).
// A class never closed, one with an unknown or empty "[:name:]", or ending in a lone "\" is
// Broken: the pattern then matches nothing at all.
ClassVerdict classMatches(std::string_view pat, std::size_t p, unsigned char c, std::size_t& end) {
    bool negate = false;
    if (p < pat.size() && (pat[p] == '!' || pat[p] == '^')) {
        negate = true;
        ++p;
    }
    bool hit = false;
    int previous = -1;  // the last single member, which may open a range; -1 after a range or class
    for (bool first = true;; first = false) {
        if (p >= pat.size()) return ClassVerdict::Broken;
        unsigned char m = static_cast<unsigned char>(pat[p]);
        if (m == ']' && !first) break;
        if (m == '\\') {
            if (++p >= pat.size()) return ClassVerdict::Broken;
            m = static_cast<unsigned char>(pat[p]);
        } else if (m == '-' && previous >= 0 && p + 1 < pat.size() && pat[p + 1] != ']') {
            unsigned char hi = static_cast<unsigned char>(pat[++p]);
            if (hi == '\\') {
                if (++p >= pat.size()) return ClassVerdict::Broken;
                hi = static_cast<unsigned char>(pat[p]);
            }
            if (previous <= c && c <= hi) hit = true;
            previous = -1;
            ++p;
            continue;
        } else if (m == '[' && p + 1 < pat.size() && pat[p + 1] == ':') {
            const std::size_t name = p + 2;
            const std::size_t close = pat.find(']', name);
            if (close == std::string_view::npos) return ClassVerdict::Broken;
            // "[:" without ":]" before the next "]" is a plain "[" and what follows.
            if (close > name && pat[close - 1] == ':') {
                const auto in = inNamedClass(pat.substr(name, close - 1 - name), c);
                if (!in) return ClassVerdict::Broken;
                hit = hit || *in;
                previous = -1;
                p = close + 1;
                continue;
            }
        }
        if (m == c) hit = true;
        previous = m;
        ++p;
    }
    end = p + 1;
    return hit != negate ? ClassVerdict::In : ClassVerdict::Out;
}

// Whether a pattern can match anything: git gives up on the whole pattern at a broken class
// or a "\" with nothing after it, and every match passes through all of the pattern.
bool canMatch(std::string_view pat) {
    for (std::size_t p = 0; p < pat.size(); ++p) {
        if (pat[p] == '\\') {
            if (++p == pat.size()) return false;
        } else if (pat[p] == '[') {
            std::size_t end = 0;
            if (classMatches(pat, p + 1, 0, end) == ClassVerdict::Broken) return false;
            p = end - 1;
        }
    }
    return true;
}

// Only the last single "*" is ever retried with a longer stretch of text: a "*" never crosses
// "/", so the folders before it are settled, and the time stays within length times length
// however many stars a pattern has. "**/" tries each folder boundary in turn.
bool match(std::string_view pat, std::size_t p, std::string_view text, std::size_t t) {
    constexpr std::size_t None = std::string_view::npos;
    std::size_t starP = None, starT = 0;
    for (;;) {
        if (p < pat.size()) {
            const char c = pat[p];
            if (c == '*') {
                const bool atSegmentStart = p == 0 || pat[p - 1] == '/';
                std::size_t q = p;
                while (q < pat.size() && pat[q] == '*') ++q;
                if (q - p >= 2 && atSegmentStart && (q == pat.size() || pat[q] == '/')) {
                    if (q == pat.size()) return true;  // "x/**": everything below
                    // "**/": no folder, or any number of whole folders.
                    for (std::size_t s = t;; ++s) {
                        if ((s == t || text[s - 1] == '/') && match(pat, q + 1, text, s)) return true;
                        if (s == text.size()) break;
                    }
                } else {
                    starP = p = q;
                    starT = t;
                    continue;
                }
            } else if (t < text.size()) {
                bool ok;
                std::size_t next = p + 1;
                if (c == '?') {
                    ok = text[t] != '/';
                } else if (c == '[') {
                    ok = text[t] != '/' &&
                         classMatches(pat, p + 1, static_cast<unsigned char>(text[t]), next) == ClassVerdict::In;
                } else {
                    char want = c;
                    if (c == '\\' && p + 1 < pat.size()) {
                        want = pat[p + 1];
                        next = p + 2;
                    }
                    ok = text[t] == want;
                }
                if (ok) {
                    p = next;
                    ++t;
                    continue;
                }
            }
        } else if (t == text.size()) {
            return true;
        }
        // A mismatch: the last "*" takes one byte more, never a "/".
        if (starP == None || starT >= text.size() || text[starT] == '/') return false;
        p = starP;
        t = ++starT;
    }
}

}  // namespace

bool GlobMatches(std::string_view pattern, std::string_view text) {
    return canMatch(pattern) && match(pattern, 0, text, 0);
}

void ExcludeRules::add(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Trailing blanks go unless the last one is quoted.
    while (!line.empty() && line.back() == ' ' && !(line.size() >= 2 && line[line.size() - 2] == '\\'))
        line.remove_suffix(1);
    if (line.empty() || line.front() == '#') return;
    Rule rule;
    if (line.front() == '!') {
        rule.negated = true;
        line.remove_prefix(1);
    }
    if (!line.empty() && line.back() == '/') {
        rule.folderOnly = true;
        while (!line.empty() && line.back() == '/') line.remove_suffix(1);
    }
    if (line.empty()) return;
    rule.anchored = line.find('/') != std::string_view::npos;
    if (line.front() == '/') line.remove_prefix(1);
    if (!canMatch(line)) return;
    rule.glob.assign(line);
    rules_.push_back(std::move(rule));
}

void ExcludeRules::addLines(std::string_view text) {
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        add(text.substr(0, nl));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
}

bool ExcludeRules::excludes(std::string_view path, bool isFolder) const {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
        if (it->folderOnly && !isFolder) continue;
        if (match(it->glob, 0, it->anchored ? path : name, 0)) return !it->negated;
    }
    return false;
}
